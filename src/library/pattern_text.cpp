// Pattern text read by rt's own reader, on a State of its own whose one file
// is the text and whose console prints nowhere.
#include <memory>
#include <new>
#include <string>

#include "core/state.h"
#include "library/qnet.h"
#include "net/build.h"
#include "patterns/patterns.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace qnet {
namespace {

constexpr int kLargestLayer = 32767;

// Every file is the text; nothing is written and no shell runs.
class TextHost final : public Host {
 public:
  explicit TextHost(std::string_view text) : text_(text) {}
  std::unique_ptr<InputFile> open_input(const std::string&) override {
    return std::make_unique<TextInput>(text_);
  }
  std::unique_ptr<OutputFile> create_output(const std::string&, bool) override { return nullptr; }
  void run_shell(const std::string&) override {}

 private:
  std::string_view text_;
};

// The console's screen: what rt prints is kept for the error, but for "line
// too long", which may come on every line: only where it came first.
class ReadingTerminal final : public Terminal {
 public:
  bool reads_keys() const override { return false; }
  bool can_page() const override { return false; }
  int read_key() override { return key::kEscape; }
  bool key_waiting() override { return false; }
  long read_input(char*, std::size_t) override { return 0; }
  void write(std::string_view text) override {
    if (text.find(kLongLine) == std::string_view::npos) {
      written_.append(text);
    } else if (long_line_ == 0 && console_ != nullptr) {
      long_line_ = console_->file_line();
    }
  }

  void watch(const Console& console) { console_ = &console; }
  const std::string& written() const { return written_; }
  // The line of the first line too long, from 1; 0 for none.
  std::int64_t long_line() const { return long_line_; }

 private:
  static constexpr std::string_view kLongLine = "line too long";
  std::string written_;
  const Console* console_ = nullptr;
  std::int64_t long_line_ = 0;
};

// The lines printed, blank ones left out, without the tail that names the
// command: no command was typed.
std::vector<std::string> printed_lines(std::string_view text) {
  constexpr std::string_view kCommand = " in r command";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (line.size() >= kCommand.size() &&
        line.compare(line.size() - kCommand.size(), kCommand.size(), kCommand) == 0) {
      line.resize(line.size() - kCommand.size());
    }
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k)
    text += (k == 0 ? "" : "; ") + lines[k];
  return text;
}

// "pattern 3, line 4: bad real value" from what rt printed: the reader's
// complaints, then its line "error while reading pattern 3" with the tail
// of an end of file or a '}'.
std::string error_text(const std::vector<std::string>& lines, std::int64_t count,
                       std::int64_t line) {
  std::string text = "pattern " + std::to_string(count + 1);
  if (line > 0) text += ", line " + std::to_string(line);
  std::string why = joined(lines, lines.empty() ? 0 : lines.size() - 1);
  if (!lines.empty()) {
    const std::string& last = lines.back();
    const std::size_t tail = last.find(":  ");
    if (last.rfind("error while reading pattern", 0) == 0 && tail != std::string::npos) {
      why += (why.empty() ? "" : "; ") + last.substr(tail + 3);
    }
  }
  return text + ": " + why;
}

}  // namespace

PatternFile read_pattern_text(std::string_view text, int inputs, int outputs,
                              const PatternReading& reading) {
  for (int size : {inputs, outputs}) {
    if (size < 1 || size > kLargestLayer) {
      throw Error(Error::Kind::kBadArgument,
                  "a layer of " + std::to_string(size) + " units: each layer has 1 to 32767");
    }
  }
  ReadingTerminal terminal;
  TextHost host(text);
  State state{terminal, host};
  terminal.watch(state.console);
  Settings& settings = state.settings;
  settings.problem_type = reading.problem == Problem::kClassification ? 'c' : 'g';
  settings.input_format = reading.compressed ? 'c' : 'r';
  settings.x_value = reading.x_value;
  // Two layers are enough: the rows hang on the first and the last.
  make_layer(state.network, inputs);
  make_layer(state.network, outputs);
  state.console.push_input_file("patterns");
  state.reading_patterns = true;
  const std::int64_t count = read_patterns(state, TRAINING_SET, 'r', true);
  state.reading_patterns = false;
  const ArgError outcome = state.arg_error;
  if (state.console.take_failure() == Failure::kOutOfMemory) throw std::bad_alloc();

  PatternFile file;
  file.count = count;
  // A line too long is read otherwise than it was written: what went wrong
  // after it may come of that.
  if (terminal.long_line() > 0) {
    file.error = "line " + std::to_string(terminal.long_line()) + ": line too long";
  } else if (outcome != ARG_SET_BRACE && outcome != ARG_SET_END_OF_FILE) {
    file.error = error_text(printed_lines(terminal.written()), count, state.console.file_line());
    file.ended_inside = outcome == ARG_END_OF_FILE;
  } else if (state.console.failure_reported()) {
    const std::vector<std::string> lines = printed_lines(terminal.written());
    file.error = joined(lines, lines.size());
  }
  const Network& network = state.network;
  file.inputs.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(inputs));
  file.targets.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(outputs));
  for (std::int64_t p = 0; p < count; ++p) {
    const float* input = input_row(network, TRAINING_SET, p);
    file.inputs.insert(file.inputs.end(), input, input + inputs);
    const float* target = target_row(network, TRAINING_SET, p);
    file.targets.insert(file.targets.end(), target, target + outputs);
  }
  return file;
}

}  // namespace qnet
