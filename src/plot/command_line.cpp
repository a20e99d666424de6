/*
 * Turns an argument list into one output text and an exit status. The arguments become an Options
 * value, its command picks one of three functions that read their files and return a whole picture
 * or CSV as a string, and the string is written after that, so a run that fails while reading or
 * drawing leaves an older output file as it was. Errors travel as a thrown Stop: the message goes
 * to standard error before the throw, and run_plot turns the Stop into its return value. Labels
 * are an extra: a scale file given by option has to read, one found beside the input is dropped
 * with a note when it does not.
 */
#include "plot/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "platform/file_writer.h"
#include "plot/confusion.h"
#include "plot/curve.h"
#include "plot/data_labels.h"
#include "plot/patterns.h"
#include "plot/prototypes.h"
#include "plot/transcript.h"
#include "plot/weights.h"
#include "version.h"

namespace qnet::plot {
namespace {

constexpr std::string_view kUsage =
    "usage: qnet-plot curve TRANSCRIPT... [--csv] [--scale FILE] [-o FILE]\n"
    "       qnet-plot prototypes WEIGHTS [--shape WxH|none] [--patterns FILE]\n"
    "                 [--scale FILE] [-o FILE]\n"
    "       qnet-plot confusion REPORT [--scale FILE] [-o FILE]\n"
    "       qnet-plot --help | --version\n"
    "Draws an SVG picture (800 by 500) of what qnet printed or saved.\n"
    "  curve       the status lines of every training run in the transcripts: qnet's\n"
    "              standard output saved to a file, or its copy file (- reads stdin)\n"
    "  prototypes  the middle layer's prototypes in a weight file saved with sw\n"
    "  confusion   the confusion matrix in a report of qnet-predict\n"
    "  -o FILE          write to FILE instead of standard output\n"
    "  --csv            curve: the figures as CSV instead of a picture\n"
    "  --shape WxH      prototypes: images of W by H inputs; none: points\n"
    "  --patterns FILE  prototypes: the patterns of FILE under the points\n"
    "  --scale FILE     the scale file of qnet-prep that names the data, its inputs\n"
    "                   and classes (default: the one beside WEIGHTS, TRANSCRIPT or\n"
    "                   REPORT, its extension replaced by .scale)\n";

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Ends the program's work with a message; the exit status says why.
struct Stop {
  // kFailed or kBadUsage. Whoever throws has already printed the message, so the catch in run_plot
  // prints nothing.
  int status;
};

// One line, whatever the names in it hold: control characters show as '?'.
void say(std::string_view message) {
  std::string line = "qnet-plot: ";
  // The cast matters where char is signed: the bytes of a UTF-8 name above 0x7f would be negative
  // there, compare below 0x20 and turn into '?'.
  for (char c : message)
    line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  line.append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Leaves by an exception, so callers need no return after it and may use it inside functions and
// lambdas that have to give a value.
[[noreturn]] void usage_error(std::string_view message) {
  say(message);
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  throw Stop{kBadUsage};
}

// `name` is the file or option at fault and opens the message: "a.txt" with "no status lines"
// prints "qnet-plot: a.txt: no status lines" and ends in status 1.
[[noreturn]] void fail(std::string_view name, std::string_view message) {
  say(std::string(name) + ": " + std::string(message));
  throw Stop{kFailed};
}

std::string shown_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// Reads block by block up to the end instead of asking for a size first, which a pipe could not
// tell. An empty file gives an empty string; a failure does not return but throws Stop.
std::string read_whole_file(const std::string& path) {
  const bool standard_input = path == "-";
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
  std::string text;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, got);
  // fread gives 0 at the end and on an error alike, so the stream's own flag has to tell them
  // apart. errno is copied before fclose, which may change it.
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (!standard_input) std::fclose(file);
  if (failed) fail(shown_name(path), std::string("cannot read (") + std::strerror(error) + ")");
  return text;
}

// Standard output as a whole: a short write (a full disk, a closed pipe) is
// a failure.
bool write_standard_output(std::string_view text) {
  // The flush belongs to the test: fwrite counts bytes that only reached the stdio buffer, so a
  // full disk may show up no earlier than here.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

void write_output(const std::optional<std::string>& path, const std::string& text) {
  if (!path || *path == "-") {
    if (!write_standard_output(text)) {
      fail("standard output", std::string("cannot write (") + std::strerror(errno) + ")");
    }
    return;
  }
  // As qnet saves its weights: the old picture stays until the new one is
  // whole, and a link, a FIFO or a device is written through.
  if (std::string why = write_whole_file(*path, text); !why.empty()) {
    // write_whole_file reports by its text: empty means written, anything else is the reason.
    fail(*path, "cannot write (" + why + ")");
  }
}

// A side of --shape: digits alone, in the range of an input count.
std::optional<int> shape_side(std::string_view text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "8a" parses as 8 but leaves the
  // end pointer short and is refused. It takes a leading minus, hence the test of the first
  // character, which has to come after the test for empty text. "0" fails on value < 1, and a
  // number too large for int sets ec.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty() ||
      text[0] < '0' || text[0] > '9' || value < 1) {
    return std::nullopt;
  }
  return value;
}

// An empty result stands for the word none, which is a valid answer; text that does not parse ends
// in usage_error instead. "8x6" splits at index 1 into "8" and "6". "8x6x2" fails because "6x2" is
// not digits alone, and text without an x leaves both sides unset, so one check catches both.
std::optional<ImageShape> parse_shape(const std::string& text) {
  if (text == "none") return std::nullopt;
  const std::size_t times = text.find_first_of("xX");
  std::optional<int> width, height;
  if (times != std::string::npos) {
    width = shape_side(std::string_view(text).substr(0, times));
    height = shape_side(std::string_view(text).substr(times + 1));
  }
  if (!width || !height) usage_error("--shape wants WxH (8x8, say) or none, not " + text);
  return ImageShape{*width, *height};
}

// An optional that is empty means the option was not given. An option given twice keeps its last
// value. After parse_options the command is one of the three known words.
struct Options {
  std::string command;
  std::vector<std::string> files;
  std::optional<std::string> output;
  bool csv = false;
  // Given with --shape: images of a shape, or points (none).
  std::optional<std::optional<ImageShape>> shape;
  // The shape as typed, kept for the message of chosen_shape when it does not match the network.
  std::string shape_text;
  std::optional<std::string> patterns;
  std::optional<std::string> scale;
};

// Options may stand before, between and after the file names.
Options parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    // "--shape=8x8" is cut at the first '=', so the value may hold further ones. The short -o has
    // no such form: "-o=x" ends as an unknown option.
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      inline_value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // Call it once at most for an option: without an inline value it moves i on, so the loop does
    // not see the value as an argument of its own. The next argument is taken whatever it looks
    // like, which is what lets "-o -" work.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) usage_error(arg + " needs a value");
      return args[++i];
    };
    if (arg == "-o" || arg == "--output") {
      options.output = value();
    } else if (arg == "--csv" && options.command == "curve" && !inline_value) {
      // The tests on options.command make an option valid only after its command word: "curve
      // --csv" is accepted, "--csv curve" is an unknown option. A "--csv=yes" is refused the same
      // way, since this option takes no value.
      options.csv = true;
    } else if (arg == "--shape" && options.command == "prototypes") {
      options.shape_text = value();
      options.shape = parse_shape(options.shape_text);
    } else if (arg == "--patterns" && options.command == "prototypes") {
      options.patterns = value();
    } else if (arg == "--scale" && !options.command.empty()) {
      options.scale = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here, having length 1; after the command it counts as a file name
      // and means standard input.
      usage_error("unknown option " + args[i]);
    } else if (options.command.empty()) {
      if (arg != "curve" && arg != "prototypes" && arg != "confusion") {
        usage_error("unknown command " + arg);
      }
      options.command = arg;
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.command.empty()) usage_error("no command: curve, prototypes or confusion");
  return options;
}

// The legend calls a run by its transcript's file name when that is enough
// to tell the transcripts apart, by the name as given otherwise.
std::string transcript_label(const std::string& path, const std::vector<std::string>& all) {
  if (path == "-") return "standard input";
  const std::string base = std::filesystem::path(path).filename().string();
  // The path itself is in `all`, so 1 means that no other transcript shares its name. With
  // a/log.txt and b/log.txt the count is 2 and both are shown by their paths; with a/x.txt and
  // b/y.txt the labels are x.txt and y.txt.
  int same = 0;
  for (const std::string& other : all) {
    if (other != "-" && std::filesystem::path(other).filename().string() == base) ++same;
  }
  return same > 1 || base.empty() ? path : base;
}

// The overload with an error code does not throw for a file that is missing or out of reach; it
// gives false, and the caller goes on without the file.
bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The labels of --scale, else of the scale file beside `path` when there is
// one; that one, when it does not read, is passed over with a note.
std::optional<DataLabels> labels_for(const Options& options, const std::string& path) {
  DataLabels labels;
  std::string error;
  // One --scale serves each input file of the command, and failing to read it ends the program,
  // since it was asked for by name.
  if (options.scale) {
    if (!read_data_labels(*options.scale, labels, error)) fail(*options.scale, error);
    return labels;
  }
  if (path == "-") return std::nullopt;
  const std::string beside = companion_path(path, ".scale");
  // The input is not taken as its own scale file when the companion name comes out the same.
  if (beside == path || !is_file(beside)) return std::nullopt;
  if (!read_data_labels(beside, labels, error)) {
    say(beside + ": not used: " + error);
    return std::nullopt;
  }
  return labels;
}

// Gathers the runs in the order of the arguments, which fixes their colours in the picture. A
// transcript without a status line ends the program instead of being left out silently.
std::string run_curve(const Options& options) {
  if (options.files.empty()) usage_error("curve needs a transcript");
  std::vector<LabelledRun> runs;
  for (const std::string& path : options.files) {
    const std::string transcript = read_whole_file(path);
    // The commands, when the transcript does not show them, from the command
    // file beside it that shares its prefix (the starter file qnet-prep wrote).
    SessionCommands commands = read_session_commands(transcript);
    const std::string starter = path == "-" ? path : companion_path(path, ".qnet");
    // The commands of the starter file replace those of the transcript as a whole, its training
    // files included, so the data set's name may come from there too.
    if (commands.rates_before_run.empty() && starter != path && is_file(starter)) {
      commands = read_session_commands(read_whole_file(starter));
    }
    std::vector<Run> found = read_runs(transcript, commands.rates_before_run);
    if (found.empty()) fail(shown_name(path), "no status lines");
    const std::string label = transcript_label(path, options.files);
    std::string data_name;
    // The name in the labels wins over the one made from the first training file. With neither,
    // data_name stays empty and the picture's title uses the transcript label.
    if (std::optional<DataLabels> labels = labels_for(options, path)) {
      data_name = labels->name;
    } else if (!commands.training_files.empty()) {
      data_name = data_set_name(commands.training_files.front());
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
      const int number = static_cast<int>(k) + 1;
      // A transcript with several runs numbers them from 1, as in "log.txt, run 2". Moving the
      // elements of `found` leaves its size alone, so the test above stays right for later runs.
      runs.push_back({path, number, label,
                      found.size() == 1 ? label : label + ", run " + std::to_string(number),
                      data_name, std::move(found[k])});
    }
  }
  return options.csv ? curve_csv(runs) : curve_picture(runs);
}

// Without --shape the input count and names decide through implied_image. With it the user's
// choice stands, and an empty result means points.
std::optional<ImageShape> chosen_shape(const Options& options, int inputs,
                                       const DataLabels* labels) {
  if (!options.shape) {
    return implied_image(inputs, labels != nullptr ? labels->inputs : std::vector<std::string>{});
  }
  const std::optional<ImageShape>& shape = *options.shape;
  // The product is taken in 64 bits, because two sides that each fit an int can overflow one. 8x8
  // makes 64 and passes only for a network of 64 inputs.
  if (shape && std::int64_t(shape->width) * shape->height != inputs) {
    fail("--shape " + options.shape_text,
         "makes " + std::to_string(std::int64_t(shape->width) * shape->height) +
             " inputs, the network has " + std::to_string(inputs));
  }
  return shape;
}

// Labels that do not fit the network: an error for --scale, passed over with a
// note for the scale file found beside.
bool labels_fit(const Options& options, const DataLabels& labels, const WeightFile& weights,
                const std::string& weights_name) {
  std::string misfit;
  // The inputs are compared first, and one misfit is enough for the message. Classes are compared
  // only when the scale file names some and the weights have an output layer.
  if (labels.inputs.size() != std::size_t(weights.inputs())) {
    misfit = "names " + std::to_string(labels.inputs.size()) + " inputs, " + weights_name +
             " has " + std::to_string(weights.inputs());
  } else if (!labels.classes.empty() && weights.has_output_layer() &&
             labels.classes.size() != std::size_t(weights.output_units())) {
    misfit = "names " + std::to_string(labels.classes.size()) + " classes, " + weights_name +
             " has " + std::to_string(weights.output_units()) + " output units";
  }
  if (misfit.empty()) return true;
  if (options.scale) fail(*options.scale, misfit);
  say(companion_path(weights_name, ".scale") + ": not used: " + misfit);
  return false;
}

// The order of steps matters: labels that do not fit are dropped before chosen_shape looks at
// their input names, and the patterns are read after the weights because these set how many values
// a pattern needs.
std::string run_prototypes(const Options& options) {
  if (options.files.size() != 1) usage_error("prototypes needs one weight file");
  const std::string& path = options.files[0];
  WeightFile weights;
  std::string error;
  if (!read_weight_file(read_whole_file(path), weights, error)) fail(shown_name(path), error);
  if (weights.layer_sizes.size() < 2) fail(shown_name(path), "the network has no middle layer");
  std::optional<DataLabels> labels = labels_for(options, path);
  if (labels && !labels_fit(options, *labels, weights, path)) labels.reset();
  PrototypeSource source;
  // `source` only points to weights, labels and patterns. They are locals of this function and
  // must stay in place until prototype_picture has returned.
  source.weights = &weights;
  source.weights_name = transcript_label(path, options.files);
  source.labels = labels ? &*labels : nullptr;
  source.image = chosen_shape(options, weights.inputs(), source.labels);
  Patterns patterns;
  if (options.patterns) {
    const std::string& name = *options.patterns;
    if (!read_patterns(read_whole_file(name), weights.inputs(), weights.layer_sizes.back(),
                           patterns, error)) {
      fail(shown_name(name), error);
    }
    source.patterns = &patterns;
    // A list of one name has no namesakes, so the label is the bare file name.
    source.patterns_name = transcript_label(name, {name});
  }
  std::vector<std::string> notes;
  // Notes are printed once the picture is complete and do not change the exit status.
  std::string picture = prototype_picture(source, notes);
  for (const std::string& note : notes)
    say(shown_name(path) + ": " + note);
  return picture;
}

std::string run_confusion(const Options& options) {
  if (options.files.size() != 1) usage_error("confusion needs one report");
  const std::string& path = options.files[0];
  Confusion confusion;
  std::string error;
  if (!read_confusion(read_whole_file(path), shown_name(path), confusion, error)) {
    // The message from read_confusion already starts with the report's name; fail would put it
    // there twice.
    say(error);
    throw Stop{kFailed};
  }
  const std::optional<DataLabels> labels = labels_for(options, path);
  const std::string name = transcript_label(path, options.files);
  return confusion_picture(confusion, labels && !labels->name.empty() ? labels->name : name, name);
}

std::string run_command(const Options& options) {
  if (options.command == "curve") return run_curve(options);
  if (options.command == "prototypes") return run_prototypes(options);
  // parse_options lets no other command through, so confusion is what remains.
  return run_confusion(options);
}

}  // namespace

int run_plot(const std::vector<std::string>& args) {
  // Looked for ahead of the parsing, so help and version work without a command; the first of them
  // in the list decides.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      const std::string_view text = arg == "--version" ? "qnet-plot " QNET_VERSION "\n" : kUsage;
      if (write_standard_output(text)) return 0;
      say(std::string("standard output: cannot write (") + std::strerror(errno) + ")");
      return kFailed;
    }
  }
  try {
    const Options options = parse_options(args);
    write_output(options.output, run_command(options));
  } catch (const Stop& stop) {
    return stop.status;
  } catch (const std::bad_alloc&) {
    say("out of memory");
    return kFailed;
  }
  return 0;
}

}  // namespace qnet::plot
