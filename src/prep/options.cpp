/*
 * Turns the arguments into an Options value and an Action that says what the program does next.
 * parse_command_line walks the arguments once; for an option with a value, take_option_value
 * separates name and value and parse_option_value checks the value and stores it. The first error
 * ends the walk and travels back as text in the result, with nothing printed. answer_early then
 * prints the help, the version or the error, and its result tells the caller whether to exit or go
 * on. Both take_option_value and answer_early get the program's name from their caller.
 */
#include "prep/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>

#include "prep/numbers.h"
#include "version.h"

namespace qnet::prep {

// External only because options.h declares it extern; a const at namespace scope is otherwise
// local to its file. The options and defaults named here are plain text, so a change to
// parse_option_value, its list of names or the defaults in Options has to be repeated here.
const char* const usage_text =
    "usage: qnet-prep [options] DATA.csv\n"
    "Turns a CSV file into pattern files and a starter command file for qnet:\n"
    "PREFIX.train, PREFIX.test, PREFIX.scale, PREFIX.init and PREFIX.qnet; then run\n"
    "qnet PREFIX.qnet  in their folder.\n"
    "  --out PREFIX        where to write (default: DATA without its extension)\n"
    "  --target COLUMN     the target: a header name or a number from 1 (default: the\n"
    "                      column named class, label, target or y, else the last);\n"
    "                      repeat it for several function outputs\n"
    "  --type classification|function\n"
    "                      (default: classification for text labels or few integers)\n"
    "  --scale standard|minmax|symmetric|none\n"
    "                      inputs to mean 0 and deviation 1, to [0, 1], to [-1, 1], or\n"
    "                      as they are, from the training rows (default: standard)\n"
    "  --test FRACTION     rows kept for the test set, by class (default: 0.3; 0: none)\n"
    "  --seed N            the seed of the split, the first prototypes and the\n"
    "                      validation (default: 1)\n"
    "  --init chosen|patterns|random\n"
    "                      start the prototypes on training rows, written to\n"
    "                      PREFIX.init, or on random weights, or as the tuning\n"
    "                      finds better (default: chosen; patterns without tuning)\n"
    "  --tune validation|none\n"
    "                      choose the middle layer and the rates by validation on\n"
    "                      the training rows, or take the usual ones (default:\n"
    "                      validation)\n"
    "  --apply FILE.scale  scale new data as FILE.scale says; writes PREFIX.pat\n"
    "  --delimiter C       comma, semicolon or Tab (default: detected; \\t for a Tab)\n"
    "  --decimal ,|.       the decimal mark of the numbers (default: a comma when the\n"
    "                      delimiter is a semicolon or Tab and the numbers have one)\n"
    "  --drop COLUMN       leave a column out (a name or a number); repeatable\n"
    "  --keep COLUMN       keep a column that would be left out (an identifier, a\n"
    "                      date as days since 1970, many texts); repeatable\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n";

std::string take_option_value(const std::vector<std::string>& arguments, size_t& i,
                              const std::vector<std::string>& names, const std::string& program,
                              std::string& argument, std::string& value) {
  bool has_value = false;
  // The first '=' divides, so "--out=a=b" has the value "a=b". "--out=" has an empty value and
  // does not take the next argument, which is why has_value is kept apart from the value. An
  // argument with a single '-' is not divided.
  if (size_t equals = argument.find('=');
      argument.rfind("--", 0) == 0 && equals != std::string::npos) {
    value = argument.substr(equals + 1);
    argument.resize(equals);
    has_value = true;
  }
  // Tested after the '=' part is cut off, so that "--out=x" matches "--out" and the message for an
  // unknown option shows its bare name.
  if (std::find(names.begin(), names.end(), argument) == names.end()) {
    return program + ": unknown option " + argument;
  }
  if (!has_value) {
    if (i + 1 == arguments.size()) return program + ": " + argument + " needs a value";
    // The next argument is taken whatever it looks like: "--out --seed" makes "--seed" the prefix.
    // Moving i keeps the caller's loop from reading the value again as an argument.
    value = arguments[++i];
  }
  return "";
}

int answer_early(Action action, const std::string& error, const std::string& program,
                 const char* usage, std::ostream& out, std::ostream& errors) {
  switch (action) {
    case Action::help:
      out << usage;
      return 0;
    case Action::version:
      out << program << " " << QNET_VERSION << "\n";
      return 0;
    case Action::usage_error:
      errors << error << "\n" << usage;
      // Status 2 marks a wrong command line; run_prep returns 1 for a run that failed.
      return 2;
    case Action::run:
      break;
  }
  return -1;
}

// "\\t" is a backslash and a t, as a shell passes on an unquoted-looking \t in quotes. delimiter
// keeps its old value when the result is false.
bool parse_delimiter(const std::string& value, char& delimiter) {
  if (value == "," || value == ";") {
    delimiter = value[0];
  } else if (value == "\t" || value == "\\t" || value == "tab") {
    delimiter = '\t';
  } else {
    return false;
  }
  return true;
}

namespace {

bool parse_option_value(Options& options, const std::string& name, const std::string& value,
                        std::string& error) {
  // Returns false, so that a branch can set the message and leave in one statement.
  auto bad = [&] {
    error = "qnet-prep: bad value for " + name + ": " + value;
    return false;
  };
  if (name == "--out") {
    if (value.empty()) return bad();
    options.prefix = value;
  } else if (name == "--target") {
    if (value.empty()) return bad();
    // Targets add up over repeated options, as --drop and --keep do; for the options that hold a
    // single value the last one given wins.
    options.targets.push_back(value);
  } else if (name == "--type") {
    static const std::map<std::string, ProblemType> types = {
        {"classification", ProblemType::classification}, {"function", ProblemType::function}};
    auto found = types.find(value);
    if (found == types.end()) return bad();
    options.type = found->second;
  } else if (name == "--scale") {
    static const std::map<std::string, Scaling> scalings = {{"standard", Scaling::standard},
                                                            {"minmax", Scaling::minmax},
                                                            {"symmetric", Scaling::symmetric},
                                                            {"none", Scaling::none}};
    auto found = scalings.find(value);
    if (found == scalings.end()) return bad();
    options.scaling = found->second;
  } else if (name == "--test") {
    std::optional<double> fraction = parse_number(value);
    // 0 is allowed and means no test set; 1 is not, as it would ask for all rows as test rows.
    if (!fraction || *fraction < 0 || *fraction >= 1) return bad();
    options.test_fraction = *fraction;
  } else if (name == "--seed") {
    // from_chars takes no leading blank or sign for an unsigned number and reports one too large
    // for 64 bits. It stops quietly at the first other character, so the test of end is what
    // rejects "12x".
    auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), options.seed);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size()) {
      return bad();
    }
  } else if (name == "--init") {
    static const std::map<std::string, Options::Init> starts = {
        {"chosen", Options::Init::chosen},
        {"patterns", Options::Init::patterns},
        {"random", Options::Init::random}};
    auto found = starts.find(value);
    if (found == starts.end()) return bad();
    options.init = found->second;
  } else if (name == "--tune") {
    if (value != "validation" && value != "none") return bad();
    options.tune = value == "validation";
  } else if (name == "--apply") {
    if (value.empty()) return bad();
    options.apply = value;
  } else if (name == "--decimal") {
    if (value != "," && value != ".") return bad();
    options.decimal = value[0];
  } else if (name == "--drop" || name == "--keep") {
    if (value.empty()) return bad();
    (name == "--drop" ? options.drop : options.keep).push_back(value);
  } else if (!parse_delimiter(value, options.delimiter)) {  // --delimiter
    return bad();
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  // Must agree with the branches of parse_option_value. A name added here without a branch there
  // would be read as a --delimiter value.
  static const std::vector<std::string> with_value = {
      "--out",       "--target", "--type", "--scale",   "--test", "--seed", "--apply",
      "--delimiter", "--init",   "--tune", "--decimal", "--drop", "--keep"};
  CommandLine line;
  auto fail = [&](const std::string& error) {
    line.action = Action::usage_error;
    line.error = error;
    return line;
  };
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // A lone "-" counts as a file name, and so does whatever follows "--", even when it begins
    // with '-'.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      if (!line.options.csv_path.empty()) return fail("qnet-prep: one CSV file only");
      line.options.csv_path = argument;
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      // Returns at once: arguments after --help or --version are not checked, while an error
      // before them has already ended the walk.
      line.action = Action::help;
      return line;
    }
    if (argument == "--version") {
      line.action = Action::version;
      return line;
    }
    std::string value;
    std::string error = take_option_value(arguments, i, with_value, "qnet-prep", argument, value);
    if (!error.empty()) return fail(error);
    if (!parse_option_value(line.options, argument, value, error)) return fail(error);
  }
  // The CSV file is needed with --apply too, where it holds the new data.
  if (line.options.csv_path.empty()) return fail("qnet-prep: no CSV file named");
  return line;
}

}  // namespace qnet::prep
