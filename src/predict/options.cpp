/*
 * Turns the argument list of qnet-predict into one CommandLine: an action, the option values and
 * an error text. The walk over the arguments hands an option's value to parse_option_value and
 * gathers the rest as file names, which are counted only at the end. Bad input is returned as the
 * action usage_error with a message, so a caller has to look at the action before it uses the
 * options.
 */
#include "predict/options.h"

#include <charconv>

#include "prep/files.h"
#include "prep/options.h"

namespace qnet::predict {

const char* const usage_text =
    "usage: qnet-predict [options] WEIGHTS DATA.csv\n"
    "Gives the trained network's answer for each row of DATA.csv, as CSV: the row's\n"
    "line, then its class label, or each target in the training data's units. The\n"
    "rows need the inputs that qnet-prep saw, with or without the target; with it, a\n"
    "report (right by the largest output, a confusion matrix, or the mean absolute\n"
    "error) goes to standard error.\n"
    "  --scale FILE        the scale file (default: WEIGHTS with the extension .scale)\n"
    "  -o, --output FILE   write the predictions to FILE (default: standard output)\n"
    "  --scores            add each output unit's value, one column per class\n"
    "  --report-only       write the report alone, to standard output or FILE\n"
    "  --threads N         evaluate on N threads (default: QNET_THREADS, else every\n"
    "                      processor)\n"
    "  --delimiter C       comma, semicolon or Tab (default: detected; \\t for a Tab)\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n";

std::string default_scale_path(const std::string& weights_path) {
  return prep::without_extension(weights_path) + ".scale";
}

namespace {

// False for a value that cannot be used, an empty one included; the caller words the message. A
// thread count has to fill the whole value and be at least 1: "8" passes, "8x" stops before the
// end, "0" is too small. The last branch serves --delimiter, the one name of with_value not
// compared here, so a new option with a value needs its own branch before it.
bool parse_option_value(Options& options, const std::string& name, const std::string& value) {
  if (value.empty()) return false;
  if (name == "--scale") {
    options.scale_path = value;
  } else if (name == "--output" || name == "-o") {
    options.output_path = value;
  } else if (name == "--threads") {
    auto [end, failure] =
        std::from_chars(value.data(), value.data() + value.size(), options.threads);
    return failure == std::errc() && end == value.data() + value.size() && options.threads >= 1;
  } else {
    return prep::parse_delimiter(value, options.delimiter);
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  static const std::vector<std::string> with_value = {"--scale", "--output", "-o", "--threads",
                                                      "--delimiter"};
  CommandLine line;
  auto fail = [&](const std::string& error) {
    line.action = Action::usage_error;
    line.error = error;
    return line;
  };
  std::vector<std::string> files;
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // A lone "-" is shorter than two characters and so counts as a file name, as does whatever
    // follows "--".
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      // Help ends the walk at once: a mistake before it is still reported, one after it is not
      // seen.
      line.action = Action::help;
      return line;
    } else if (argument == "--version") {
      line.action = Action::version;
      return line;
    } else if (argument == "--scores") {
      line.options.scores = true;
    } else if (argument == "--report-only") {
      line.options.report_only = true;
    } else {
      std::string value;
      std::string error =
          prep::take_option_value(arguments, i, with_value, "qnet-predict", argument, value);
      if (!error.empty()) return fail(error);
      if (!parse_option_value(line.options, argument, value)) {
        return fail("qnet-predict: bad value for " + argument + ": " + value);
      }
    }
  }
  if (files.size() < 2) {
    return fail(files.empty() ? "qnet-predict: no weight file and no CSV file named"
                              : "qnet-predict: no CSV file named");
  }
  if (files.size() > 2) return fail("qnet-predict: one weight file and one CSV file only");
  line.options.weights_path = files[0];
  line.options.csv_path = files[1];
  // Decided after the walk, since --scale may follow the file names. Empty can only mean that it
  // was not given, as an empty value is refused.
  if (line.options.scale_path.empty()) {
    line.options.scale_path = default_scale_path(line.options.weights_path);
  }
  return line;
}

}  // namespace qnet::predict
