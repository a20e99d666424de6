#include "net/weight_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/args.h"
#include "core/state.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Longer number texts are refused: no one writes them, and holding one whole
// would let a single huge line take unbounded memory.
constexpr std::size_t kLongestNumber = 1000;
// The same for a header: a name as long as a path may be, and room besides.
constexpr std::size_t kLongestHeader = 8192;
// As m builds them.
constexpr int kLargestLayer = 32767;
// Of a text that is no number, what a message shows.
constexpr std::size_t kShownGarbage = 40;

// Every weight that a file holds, in file order: layer by layer from the
// second, unit by unit, one per unit of the previous layer; the bias weights
// are left out.
template <typename Visit>
bool for_each_filed_weight(Network& network, Visit visit) {
  for (std::size_t i = 1; i < network.layers.size(); ++i) {
    Layer& layer = network.layers[i];
    int sources = network.layers[i - 1].unit_count;
    for (int unit = 0; unit < layer.unit_count; ++unit) {
      check_interrupt();
      float* weights = layer.unit_weights(unit);
      for (int source = 0; source < sources; ++source) {
        if (!visit(static_cast<int>(i) + 1, unit + 1, source + 1, weights[source])) return false;
      }
    }
  }
  return true;
}

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_letter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool may_form_number(int c) {
  return is_digit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

}  // namespace

// Reads a weight file in chunks, so that a file of any size takes little
// memory; counts the lines it passes.
class WeightFileReader::Chunks {
 public:
  explicit Chunks(InputFile& file) : file_(file), buffer_(1 << 16) {}

  // The next byte, or -1 at the end of the file; not taken.
  int peek() {
    if (position_ == filled_) {
      if (ended_) return -1;
      filled_ = file_.read(buffer_.data(), buffer_.size());
      position_ = 0;
      if (filled_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    return static_cast<unsigned char>(buffer_[position_]);
  }
  int get() {
    int c = peek();
    if (c != -1) ++position_;
    if (c == '\n') ++lines_;
    return c;
  }
  // The first byte that is not white space, not taken; -1 at the end.
  int skip_space() {
    int c;
    while (is_space(c = peek()))
      get();
    return c;
  }
  // Up to and including the line feed; the end of the file ends the line too.
  void skip_line() {
    int c;
    do {
      c = get();
    } while (c != '\n' && c != -1);
  }
  // The line that the next byte stands on, from 1.
  int line() const { return lines_ + 1; }

 private:
  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  int lines_ = 0;
};

namespace {

using Outcome = WeightFileReader::Outcome;
using Chunks = WeightFileReader::Chunks;

// A decimal integer as "%d" takes it. A pass count is never negative, and one
// beyond the count's range is garbage.
Outcome read_count(Chunks& reader, std::int64_t& count) {
  int c = reader.skip_space();
  if (c == -1) return Outcome::kEnd;
  bool negative = c == '-';
  if (c == '-' || c == '+') {
    reader.get();
    c = reader.peek();
  }
  if (!is_digit(c)) return Outcome::kGarbage;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  while (is_digit(c = reader.peek())) {
    int digit = c - '0';
    if (value > (kLargest - digit) / 10) return Outcome::kGarbage;
    value = value * 10 + digit;
    reader.get();
  }
  if (negative && value != 0) return Outcome::kGarbage;
  count = value;
  return Outcome::kNumber;
}

// The NaN that the processor's own arithmetic makes. Where two NaNs of
// different signs meet in a sum, the sign of the result is left to the order
// in which the compiler happens to place the operands, and so could differ
// between builds and between the engines; with every NaN this one, it cannot.
float processor_nan() {
  volatile float infinity = std::numeric_limits<float>::infinity();
  return infinity - infinity;
}

// The header's words after the pass count and the format letter: "m", the
// layer sizes, then "file = NAME". False with the reason.
bool parse_sizes(const std::string& line, std::size_t at, WeightHeader& header,
                 std::string& error) {
  auto word_end = [&](std::size_t from) {
    const std::size_t end = line.find(' ', from);
    return end == std::string::npos ? line.size() : end;
  };
  at = line.find_first_not_of(' ', at);
  if (at == std::string::npos || word_end(at) != at + 1 || line[at] != 'm') {
    error = "no layer sizes (m ...) in the header";
    return false;
  }
  for (at = line.find_first_not_of(' ', at + 1); at != std::string::npos;
       at = line.find_first_not_of(' ', at)) {
    const std::size_t end = word_end(at);
    int size = 0;
    auto [stop, fault] = std::from_chars(line.data() + at, line.data() + end, size);
    if (fault == std::errc::result_out_of_range) size = kLargestLayer + 1;
    if (fault == std::errc::invalid_argument ||
        (fault == std::errc() && stop != line.data() + end)) {
      break;
    }
    if (size < 1 || size > kLargestLayer) {
      error = "a layer of " + line.substr(at, end - at) + " units";
      return false;
    }
    header.layer_sizes.push_back(size);
    at = end;
  }
  if (header.layer_sizes.empty()) {
    error = "no layer sizes (m ...) in the header";
    return false;
  }
  constexpr std::string_view kName = "file = ";
  if (at != std::string::npos && line.compare(at, kName.size(), kName) == 0) {
    header.file_name = line.substr(at + kName.size());
  }
  return true;
}

std::string header_line(const State& state) {
  const Network& network = state.network;
  std::string line = std::to_string(static_cast<long long>(network.pass_count));
  line.push_back(state.settings.weight_file_format);
  line.append("  m");
  for (const Layer& layer : network.layers)
    line.append(" ").append(std::to_string(layer.unit_count));
  line.append("  file = ");
  // A control character in the name would break the header's one line.
  for (char c : state.settings.data_file_name) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    line.push_back(control ? '?' : c);
  }
  line.push_back('\n');
  return line;
}

char* put_number(char* at, int number) {
  return std::to_chars(at, at + 11, number).ptr;
}

}  // namespace

std::size_t format_weight_line(char* line, float weight, int source_layer, int source_unit,
                               int layer_number, int unit_number) {
  // As "%14.6e  %1d %1d to %1d %1d\n" prints it, several times faster. A NaN
  // is written without a sign, as "nan".
  const double value = std::isnan(weight) ? std::numeric_limits<double>::quiet_NaN() : weight;
  char number[32];
  char* end =
      std::to_chars(number, number + sizeof number, value, std::chars_format::scientific, 6).ptr;
  std::size_t length = static_cast<std::size_t>(end - number);
  char* at = line;
  for (std::size_t width = length; width < 14; ++width)
    *at++ = ' ';
  std::memcpy(at, number, length);
  at += length;
  *at++ = ' ';
  *at++ = ' ';
  at = put_number(at, source_layer);
  *at++ = ' ';
  at = put_number(at, source_unit);
  std::memcpy(at, " to ", 4);
  at = put_number(at + 4, layer_number);
  *at++ = ' ';
  at = put_number(at, unit_number);
  *at++ = '\n';
  return static_cast<std::size_t>(at - line);
}

bool save_weights(State& state) {
  const std::string& name = state.settings.weights_file_name;
  // The old file stays until the new one is complete.
  std::unique_ptr<OutputFile> file = state.host.create_output(name, true);
  if (file == nullptr) {
    state.console.page_failuref(Failure::kFileAccess, "cannot open: %s\n", name.c_str());
    return false;
  }
  char line[kWeightLineSize];
  auto write_line = [&](int layer_number, int unit_number, int source_number, float weight) {
    std::size_t size = format_weight_line(line, weight, layer_number - 1, source_number,
                                          layer_number, unit_number);
    return file->write(std::string_view(line, size));
  };
  bool written =
      file->write(header_line(state)) && for_each_filed_weight(state.network, write_line);
  if (!written || !file->commit()) {
    state.console.page_failuref(Failure::kFileAccess, "cannot write: %s\n", name.c_str());
    return false;
  }
  state.network.last_save_at = state.network.pass_count;
  return true;
}

WeightFileReader::WeightFileReader(InputFile& file) : chunks_(std::make_unique<Chunks>(file)) {}

WeightFileReader::~WeightFileReader() = default;

Outcome WeightFileReader::read_pass_count(std::int64_t& count, int& letter, std::string* rest) {
  line_ = chunks_->line();
  Outcome outcome = read_count(*chunks_, count);
  if (outcome != Outcome::kNumber) return outcome;
  letter = chunks_->get();
  if (letter == -1) return Outcome::kEnd;
  if (rest == nullptr) {
    chunks_->skip_line();
    return Outcome::kNumber;
  }
  rest->clear();
  for (int c = chunks_->get(); c != '\n' && c != -1; c = chunks_->get()) {
    if (rest->size() < kLongestHeader) rest->push_back(static_cast<char>(c));
  }
  if (!rest->empty() && rest->back() == '\r') rest->pop_back();
  return Outcome::kNumber;
}

bool WeightFileReader::read_header(WeightHeader& header, std::string& error) {
  header = WeightHeader{};
  chunks_->skip_space();
  line_ = chunks_->line();
  const std::string where = "line " + std::to_string(line_) + ": ";
  const Outcome outcome = read_count(*chunks_, header.pass_count);
  if (outcome != Outcome::kNumber) {
    error = outcome == Outcome::kEnd ? "empty, not a weight file"
                                     : where + "no pass count at the start of the header";
    return false;
  }
  std::string line;
  for (int c = chunks_->get(); c != '\n' && c != -1; c = chunks_->get()) {
    if (line.size() == kLongestHeader) {
      error = where + "a header line too long";
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The letter stands right after the count; rw takes whatever byte is there.
  header.format = line.empty() ? '\n' : line[0];
  if (!parse_sizes(line, line.empty() ? 0 : 1, header, error)) {
    error = where + error;
    return false;
  }
  return true;
}

// A real as strtod converts the characters that may form one, inf and nan
// among them, as a save writes a weight that learning drove past the float
// range; a number that a float cannot hold is garbage like a text that does
// not convert.
Outcome WeightFileReader::read_weight(double& weight) {
  int c = chunks_->skip_space();
  line_ = chunks_->line();
  if (c == -1) return Outcome::kEnd;
  std::string text;
  if (c == '+' || c == '-') {
    text.push_back(static_cast<char>(chunks_->get()));
    c = chunks_->peek();
  }
  const bool spelled = is_letter(c);
  auto garbage = [&] {
    garbage_ = text.substr(0, kShownGarbage);
    return Outcome::kGarbage;
  };
  while (spelled ? is_letter(c) : may_form_number(c)) {
    if (text.size() == kLongestNumber) return garbage();
    text.push_back(static_cast<char>(chunks_->get()));
    c = chunks_->peek();
  }
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return garbage();
  if (!spelled && !std::isfinite(static_cast<float>(number))) return garbage();
  weight = number;
  chunks_->skip_line();
  return Outcome::kNumber;
}

bool restore_weights(State& state) {
  const std::string& name = state.settings.weights_file_name;
  std::unique_ptr<InputFile> file = state.host.open_input(name);
  if (file == nullptr) {
    state.console.page_failuref(Failure::kFileAccess, "cannot open: %s\n", name.c_str());
    return false;
  }
  Network& network = state.network;
  WeightFileReader reader(*file);
  int letter = 0;
  std::string rest;
  Outcome outcome = reader.read_pass_count(network.pass_count, letter, &rest);
  if (outcome == Outcome::kNumber &&
      letter != static_cast<unsigned char>(state.settings.weight_file_format)) {
    state.console.page_out("note: weight format mismatch\n");
  }
  // The weights are still taken by position; the note only warns.
  WeightHeader named;
  std::string unread;
  if (outcome == Outcome::kNumber && parse_sizes(rest, 0, named, unread)) {
    std::vector<int> built;
    for (const Layer& layer : network.layers)
      built.push_back(layer.unit_count);
    if (named.layer_sizes != built) {
      state.console.page_outf("note: weight file is for %s, the network is %s\n",
                              layer_sizes_text(named.layer_sizes).c_str(),
                              layer_sizes_text(built).c_str());
    }
  }
  if (outcome == Outcome::kNumber) {
    for_each_filed_weight(network, [&](int, int, int, float& weight) {
      double number = 0.0;
      outcome = reader.read_weight(number);
      if (outcome != Outcome::kNumber) return false;
      const float value = static_cast<float>(number);
      weight = std::isnan(value) ? processor_nan() : value;
      return true;
    });
  }
  if (outcome == Outcome::kEnd) {
    state.console.page_failure(Failure::kOther, "\n>>>>> ran out of weights <<<<<\n\n");
  } else if (outcome == Outcome::kGarbage) {
    state.console.page_failure(Failure::kOther, "\n>>>>> scanf read error <<<<<\n\n");
  } else {
    network.last_save_at = network.pass_count;
    return true;
  }
  return false;
}

std::string layer_sizes_text(const std::vector<int>& sizes) {
  std::string text = "m";
  for (int size : sizes) {
    text += ' ';
    text += std::to_string(size);
  }
  return text;
}

}  // namespace qnet
