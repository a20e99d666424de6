// Saving and restoring the weights as text, one weight per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qnet {

struct State;

// Room for any weight line.
constexpr std::size_t kWeightLineSize = 96;
// One line of a weight file, "%14.6e  %1d %1d to %1d %1d\n" with the weight
// widened to double; gives its length.
std::size_t format_weight_line(char* line, float weight, int source_layer, int source_unit,
                               int layer_number, int unit_number);

// Each true when done; otherwise the message is printed.
bool save_weights(State& state);
bool restore_weights(State& state);

class InputFile;

// A weight file's first line: the pass count, the format letter, the layer
// sizes after "m" and the name after "file =".
struct WeightHeader {
  std::int64_t pass_count = 0;
  char format = 'r';
  std::vector<int> layer_sizes;
  std::string file_name;
};

// The one reader of weight files, as rw reads them: a little at a time, so a
// file of any size takes little memory; it counts lines for the messages of
// the programs that say where a file went wrong.
class WeightFileReader {
 public:
  enum class Outcome { kNumber, kEnd, kGarbage };
  class Chunks;

  explicit WeightFileReader(InputFile& file);
  ~WeightFileReader();
  WeightFileReader(const WeightFileReader&) = delete;
  WeightFileReader& operator=(const WeightFileReader&) = delete;

  // All that rw reads of the header: the pass count and the byte after it,
  // the format letter; the rest of the line is passed over, or kept in rest
  // (up to a header's length) when there is a place for it. The count is
  // stored as soon as it is read.
  Outcome read_pass_count(std::int64_t& count, int& letter, std::string* rest = nullptr);
  // The whole first line; false with the reason, which names the line.
  bool read_header(WeightHeader& header, std::string& error);
  // The next weight as written (inf and nan may be spelled out), then the
  // rest of its line passed over. A number that a float cannot hold is
  // garbage.
  Outcome read_weight(double& weight);
  // The line, from 1, on which the last value looked for began.
  int line() const { return line_; }
  // The start of the text that was no weight.
  const std::string& garbage() const { return garbage_; }

 private:
  std::unique_ptr<Chunks> chunks_;
  int line_ = 0;
  std::string garbage_;
};

// "m 4 35 3", as a header and the m command name the sizes.
std::string layer_sizes_text(const std::vector<int>& sizes);

}  // namespace qnet
