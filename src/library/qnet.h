// qnet as a library: a network of three layers made, trained, asked for its
// outputs and kept in weight files, with the same results, bit for bit, and
// the same files, byte for byte, as the qnet commands named beside each call.
// Start here; nothing else needs including.
//
// A Session is one network with its settings and training patterns, like a
// qnet session without its console: nothing is printed, nothing exits. A
// failure throws qnet::Error, whose kind says what went wrong and whose
// message is the text qnet would print. One Session serves one thread at a
// time; it may spread its own work over several.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qnet {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    // A value or a call the session cannot take: a size out of range, no
    // network yet, rows that do not fit it.
    kBadArgument,
    // A file that cannot be opened, read or written, or holds no weights or
    // patterns where it should.
    kFile,
    kOutOfMemory,
  };
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// `f p c` or `f p g`.
enum class Problem { kClassification, kFunction };

// How recall and learning run, as QNET_ENGINE chooses: the same results either way.
enum class EngineKind { kFast, kReference };

// The first line of a weight file.
struct WeightFileHeader {
  std::int64_t pass_count = 0;
  // Input, middle and output units: as many sizes as the saved network had layers.
  std::vector<int> layer_sizes;
  // The name written after "file =".
  std::string file_name;
};
// Reads only the header; throws Error (kFile) when there is none.
WeightFileHeader read_weight_file_header(const std::string& path);

// The class by the maximum, as qnet's "(MAX)" results count it: the unit, from
// 1, of the largest output value, the earliest of equal ones; 0 when none is
// above -31, which no class then matches.
int class_by_maximum(std::span<const float> outputs);

// The middle layer qnet-prep's starter file makes for so many training
// patterns and output units: a third of the patterns up to 1000, but at
// least two a class (or target); never more than the patterns, at least 1.
int suggested_middle_units(std::int64_t training_patterns, int outputs);

// What a Session makes of QNET_ENGINE and QNET_THREADS that it does not
// understand: a warning line for each, after the program's name, naming what
// is used instead, for the program to print once on standard error; empty
// when all is understood.
std::string environment_warnings(const std::string& program);

// How a pattern file is read: the settings of rt that `f p`, `f i` and `f x`
// give, as qnet starts with them but for the problem.
struct PatternReading {
  Problem problem = Problem::kClassification;
  // `f i c`: each value one character, 0, 1 or x; else reals (`f i r`).
  bool compressed = false;
  // What an x stands for (`f x`); NaN marks a value as not known.
  float x_value = 0.5f;
};

// A pattern set read from a pattern file's text.
struct PatternFile {
  // The complete patterns, as rt keeps them.
  std::int64_t count = 0;
  // count rows of the input layer's length, then count rows of the output
  // layer's: a class as rt stores it (1 for its unit, 0 for the others).
  std::vector<float> inputs;
  std::vector<float> targets;
  // Empty when the set read to its end (the end of the text, or a '}' where
  // a pattern would begin: what follows it is not read). Else why not, in
  // qnet's words on one line ("pattern 3, line 4: bad real value"), the
  // patterns before it kept; a line longer than qnet reads is one reason.
  std::string error;
  // The error is the end of the text inside a pattern: too few values.
  bool ended_inside = false;
};

// The patterns of `text` for a network of `inputs` input and `outputs`
// output units (each 1 to 32767), read by rt's own reader, exactly as rt
// reads them. Throws std::bad_alloc when memory runs out.
PatternFile read_pattern_text(std::string_view text, int inputs, int outputs,
                              const PatternReading& reading = {});

// How a training run ended.
struct TrainingResult {
  // Passes made by this call.
  std::int64_t passes = 0;
  // Every training pattern right by the tolerance: the run stopped there, as `r` stops.
  bool done = false;
  // The stop flag ended the run between two passes.
  bool stopped = false;
};

class Session {
 public:
  // The engine and threads as qnet takes them from QNET_ENGINE and
  // QNET_THREADS; settings as qnet starts with them.
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;

  void set_engine(EngineKind engine);
  // Threads that evaluate a set, the calling one among them; at least 1.
  void set_threads(int threads);
  int threads() const;

  // `m inputs middle outputs`, each 1 to 32767: all weights 0, no patterns,
  // pass count 0.
  void make_network(int inputs, int middle, int outputs);
  // `f p c` / `f p g`.
  void set_problem(Problem problem);
  // `t VALUE`, above 0 and below 1.
  void set_tolerance(float tolerance);
  // `s SEED`, 0 to 32767.
  void set_seed(int seed);
  // `ci RANGE`: pass count 0, the generator seeded, weights drawn in
  // [-range, +range]; range at least 0.
  void randomize_weights(float range);
  // `e UPPER LOWER`: the output layer's rate, then the middle layer's; each at least 0.
  void set_rates(float upper, float lower);
  // The name a saved weight file records after "file =": qnet writes its
  // command file's name there. Empty to begin with.
  void set_file_name(const std::string& name);

  // The training set, replacing the last: rows of `inputs` floats, each row's
  // class from 1 to `outputs` (stored as rt stores a class: 1 for its unit, 0
  // for the others) or its `outputs` target values. The floats are kept as
  // given; rt gives the same floats when each is written with nine
  // significant digits ("%.9g"). Values are finite and at least -32767, as rt
  // takes them.
  void set_training_classes(std::span<const float> inputs, std::span<const int> classes);
  void set_training_targets(std::span<const float> inputs, std::span<const float> targets);
  // `rt path`, the problem type deciding whether a target is a class or
  // values. A file with bad data leaves no training set.
  void read_training_file(const std::string& path);
  std::int64_t training_patterns() const;

  // In place of randomize_weights: each middle unit a copy of a training
  // pattern, as many as the middle layer has units, drawn without repeats by
  // class in proportion to the classes' sizes (at least one of each class
  // while there are units enough; over all patterns for a function problem),
  // reproducibly from `seed` and apart from the generator of set_seed. Its
  // weights into the outputs are 1 to its class's unit and 0 to the others
  // (its targets for a function problem), biases 0, pass count 0: before
  // any training the network is the distance-weighted 3-nearest-neighbour
  // classifier over those patterns. Needs at least as many training
  // patterns as middle units.
  void start_on_patterns(std::uint64_t seed);

  // `r passes`: trains until passes are made or every training pattern is
  // right. With `stop`, a run ends when it is set, after the pass under way
  // (the Python module's Ctrl-C); it is only read.
  TrainingResult train(std::int64_t passes, const std::atomic<bool>* stop = nullptr);

  // The output units' values for each row of `inputs` (rows of `inputs`
  // floats, values as for training), row after row into `outputs`, exactly as
  // `t` lists them for a test set of those rows. Rows may come in batches of
  // any size: each call takes memory for its own rows only.
  void outputs(std::span<const float> inputs, std::span<float> outputs);
  // The class by the maximum of each row.
  void classes(std::span<const float> inputs, std::span<int> classes);

  // `rw path` into the network made: the pass count and every weight but the
  // biases, read in file order (the header's sizes are not checked, as rw
  // does not; read_weight_file_header gives them).
  void restore_weights(const std::string& path);
  // `sw path`: the same bytes, written through qnet's safe writer.
  void save_weights(const std::string& path);

  int inputs() const;
  int middle_units() const;
  int output_units() const;
  std::int64_t pass_count() const;
  // Weights into each unit of layer 2 (middle) or 3 (output), unit by unit:
  // one from each unit of the layer before, then the bias weight.
  std::span<const float> weights(int layer) const;
  // The inverse of weights(layer): every weight into the layer, biases
  // included, taken exactly (the Python module's pickles keep a network so).
  void set_weights(int layer, std::span<const float> weights);
  // The pass count that a saved weight file records; at least 0.
  void set_pass_count(std::int64_t passes);

 private:
  struct Inside;
  std::unique_ptr<Inside> inside_;
};

}  // namespace qnet
