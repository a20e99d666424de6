// The library's session: qnet's own operations on a State of its own, whose
// console prints to nowhere but a buffer that failures take their message from;
// what failed, the console records.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/state.h"
#include "fast/engine.h"
#include "learn/evaluate.h"
#include "learn/train.h"
#include "library/qnet.h"
#include "library/samples.h"
#include "net/build.h"
#include "net/weight_file.h"
#include "patterns/patterns.h"
#include "platform/processors.h"

namespace qnet {
namespace {

// As m, s and the pattern reader take them.
constexpr int kLargestLayer = 32767;
// Checked by set_seed before the seed reaches the settings; 0 is allowed too.
constexpr int kLargestSeed = 32767;
// The lowest input or target that check_values lets through, -32767 itself included.
constexpr double kLowestValue = -32767.0;

// The console's screen: what is written is kept for the next failure's
// message. The stop flag stands for an Esc waiting at the keyboard, which
// ends a training run between passes; it is taken once, and left set.
class QuietTerminal final : public Terminal {
 public:
  bool reads_keys() const override { return false; }
  bool can_page() const override { return false; }
  // Reading the key uses up the stop: key_waiting answers false from then on, although the
  // caller's flag is still set. One flag thus gives one Esc until watch is called again.
  int read_key() override {
    stop_taken_ = true;
    return key::kEscape;
  }
  // The pointer is tested first, so outside a watched run nothing is dereferenced. The flag is
  // loaded anew at each question, so another thread can set it while training runs.
  bool key_waiting() override { return stop_ != nullptr && !stop_taken_ && stop_->load(); }
  long read_input(char*, std::size_t) override { return 0; }
  void write(std::string_view text) override { written_.append(text); }

  // Clears the taken mark, so each run can be stopped once. Null ends the watching.
  void watch(const std::atomic<bool>* stop) {
    stop_ = stop;
    stop_taken_ = false;
  }
  // What was written since the last call, without the blank lines around it.
  std::string take_written() {
    // The swap empties the buffer even when the text turns out to be only line ends. Callers use
    // this to throw old text away before an operation whose message they may need.
    std::string text;
    text.swap(written_);
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return "";
    // For "\nbad\n\n" first is 1 and the last character that is no line end is at 3, so 3 + 1 - 1
    // = 3 characters are kept: "bad".
    return text.substr(first, text.find_last_not_of('\n') + 1 - first);
  }

 private:
  std::string written_;
  // Not owned. It is null except while train is running, so no caller's flag is kept beyond the
  // call.
  const std::atomic<bool>* stop_ = nullptr;
  bool stop_taken_ = false;
};

[[noreturn]] void fail(Error::Kind kind, const std::string& message) {
  throw Error(kind, message);
}

// Throws kBadArgument when one value is out of bounds; what names the argument in the message. The
// setters call it before store_rows, which discards the old set.
void check_values(std::span<const float> values, const char* what) {
  // Without a branch a value, so that the test runs in vector lanes (a NaN
  // fails both comparisons): millions of inputs pass it on one thread.
  constexpr float lowest = float(kLowestValue);
  // The comparison is made in float, so the bound has to survive the conversion exactly; otherwise
  // -32767 itself could fall on the wrong side.
  static_assert(double(lowest) == kLowestValue);
  // Positive infinity is above this and negative infinity is below lowest, so the two comparisons
  // cover both infinities as well.
  constexpr float highest = std::numeric_limits<float>::max();
  // Once a value clears this it stays 0, since it is only combined by and. An empty span leaves it
  // 1 and passes.
  int good = 1;
  for (float value : values)
    good &= int(value >= lowest) & int(value <= highest);
  if (good == 0) {
    fail(Error::Kind::kBadArgument,
         std::string(what) + ": a value that is not finite or is below -32767");
  }
}

}  // namespace

// What a Session owns. Members are built in the order of declaration and destroyed in reverse, so
// terminal and host must stay above state, which is made from them. As the Session holds this by
// pointer, moving a Session does not change their addresses.
struct Session::Inside {
  QuietTerminal terminal;
  PosixHost host;
  State state{terminal, host};

  Network& network() { return state.network; }
  const Network& network() const { return state.network; }

  void require_network() const {
    if (!network().exists()) fail(Error::Kind::kBadArgument, "there is no network");
  }
  // Rows of the input layer's length in `inputs`; throws when they do not fit.
  std::size_t rows_of(std::span<const float> inputs) const {
    // The network comes first, because the row length is taken from its first layer. With 4
    // inputs, 12 values give 3 rows, 13 throw, and an empty span gives 0 rows.
    require_network();
    const std::size_t length = static_cast<std::size_t>(network().first_layer().unit_count);
    if (inputs.size() % length != 0) {
      fail(Error::Kind::kBadArgument,
           "the inputs are not whole rows of " + std::to_string(length) + " values");
    }
    return inputs.size() / length;
  }
  // A failure that the operation printed.
  [[noreturn]] void fail_as_printed(Error::Kind kind) {
    // Taking the text also empties the buffer, so the next failure does not repeat it. An
    // operation that failed without printing still gets a message, "failed".
    std::string message = terminal.take_written();
    fail(kind, message.empty() ? std::string("failed") : message);
  }
  // The rows as pattern rows of the set, targets made by fill(target row, pattern).
  template <class Fill>
  void store_rows(int set, std::span<const float> inputs, std::size_t rows, Fill fill) {
    // Rows are appended below, so the old ones have to go first. The caller has already made sure
    // that inputs holds rows whole rows; nothing is checked here.
    discard_patterns(state, set);
    Layer& first = network().first_layer();
    Layer& last = network().last_layer();
    const std::size_t length = static_cast<std::size_t>(first.unit_count);
    // Each round appends one row to the first layer and one to the last, so row p of both belongs
    // to the same pattern. Memory can run out between the two, which is why a failure drops the
    // whole set.
    try {
      for (std::size_t p = 0; p < rows; ++p) {
        std::copy_n(inputs.data() + p * length, length, first.rows[set].append());
        fill(last.rows[set].append(), p);
      }
    } catch (const std::bad_alloc&) {
      discard_patterns(state, set);
      fail(Error::Kind::kOutOfMemory, "out of memory");
    }
    // Set only when all rows are in, so the count never promises a row that is not stored.
    state.set_stats.set_pattern_count(set, static_cast<std::int64_t>(rows));
  }
};

// Works without a session or a network, through a host of its own. A file that does not open and a
// header that does not read both throw kFile with the path in the message.
WeightFileHeader read_weight_file_header(const std::string& path) {
  PosixHost host;
  std::unique_ptr<InputFile> file = host.open_input(path);
  if (file == nullptr) fail(Error::Kind::kFile, "cannot open: " + path);
  WeightHeader read;
  std::string error;
  if (!WeightFileReader(*file).read_header(read, error)) {
    fail(Error::Kind::kFile, path + ": " + error);
  }
  return {read.pass_count, read.layer_sizes, read.file_name};
}

int class_by_maximum(std::span<const float> outputs) {
  return output_class(outputs.data(), static_cast<int>(outputs.size()));
}

// A third of the patterns, at most 1000, but at least two for each output. With 60000 patterns, 10
// outputs give max(1000, 20) = 1000 and 600 outputs give max(1000, 1200) = 1200.
int suggested_middle_units(std::int64_t training_patterns, int outputs) {
  // Above 500 classes, two a class win over the ceiling.
  const std::int64_t units =
      std::max<std::int64_t>(std::min<std::int64_t>(training_patterns / 3, 1000), 2LL * outputs);
  // The number of patterns caps even the two a class: 15 patterns and 10 outputs give max(5, 20) =
  // 20, cut to 15. Without patterns the answer is 1, since a layer cannot be empty.
  return static_cast<int>(std::max<std::int64_t>(1, std::min(units, training_patterns)));
}

// Configures an engine that is dropped on return, only for the text that this yields. No session
// is changed.
std::string environment_warnings(const std::string& program) {
  Engine engine;
  return configure_engine(engine, std::getenv("QNET_ENGINE"), std::getenv("QNET_THREADS"),
                          processors_available(), program);
}

// Each session reads the two variables when it is made; set_engine and set_threads change its
// engine afterwards.
Session::Session() : inside_(std::make_unique<Inside>()) {
  configure_engine(inside_->state.engine, std::getenv("QNET_ENGINE"), std::getenv("QNET_THREADS"),
                   processors_available());
}

// Defined here, where Inside is complete: the unique_ptr has to be able to delete it. A Session
// that was moved from holds a null pointer and can only be destroyed or assigned to.
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

void Session::set_engine(EngineKind engine) {
  inside_->state.engine.fast = engine == EngineKind::kFast;
}

void Session::set_threads(int threads) {
  if (threads < 1) fail(Error::Kind::kBadArgument, "threads: fewer than 1");
  qnet::Engine& engine = inside_->state.engine;
  // The same count keeps the pool that is there; only a real change drops it.
  if (engine.threads == threads) return;
  engine.threads = threads;
  // The pool is made for a count of threads once.
  engine.pool.reset();
}

int Session::threads() const {
  return inside_->state.engine.threads;
}

void Session::make_network(int inputs, int middle, int outputs) {
  // All sizes are checked before the old network is touched, so a refused size leaves it as it
  // was.
  for (int size : {inputs, middle, outputs}) {
    if (size < 1 || size > kLargestLayer) {
      fail(Error::Kind::kBadArgument,
           "a layer of " + std::to_string(size) + " units: each layer has 1 to 32767");
    }
  }
  State& state = inside_->state;
  Network& network = state.network;
  // make_layer appends and takes its number of weights from the layer before, so it has to start
  // from an empty network. Sizes 4, 3 and 2 give 3 * 5 + 2 * 4 = 23 weights.
  network.layers.clear();
  network.total_weights = 0;
  try {
    for (int size : {inputs, middle, outputs})
      make_layer(network, size);
  } catch (const std::bad_alloc&) {
    // A network with some of its layers must not remain. Running out of memory therefore leaves no
    // network at all, and the old one is gone too.
    network.layers.clear();
    network.layers.shrink_to_fit();
    network.total_weights = 0;
    fail(Error::Kind::kOutOfMemory, "out of memory");
  }
  discard_patterns(state, TRAINING_SET);
  discard_patterns(state, TEST_SET);
  // Comes after the discards, because it sets the wrong patterns of each set from that set's
  // pattern count.
  clear_weights(state);
}

void Session::set_problem(Problem problem) {
  inside_->state.settings.problem_type = problem == Problem::kClassification ? 'c' : 'g';
}

void Session::set_tolerance(float tolerance) {
  // Written as a negation so that a NaN, for which both comparisons are false, is refused.
  if (!(tolerance > 0.0f && tolerance < 1.0f)) {
    fail(Error::Kind::kBadArgument, "tolerance: not above 0 and below 1");
  }
  inside_->state.settings.tolerance = tolerance;
}

void Session::set_seed(int seed) {
  if (seed < 0 || seed > kLargestSeed) fail(Error::Kind::kBadArgument, "seed: not 0 to 32767");
  Settings& settings = inside_->state.settings;
  // The list shrinks to this one seed. The generator is not touched; randomize_weights seeds it
  // from current_seed.
  settings.seed_list = {seed};
  settings.current_seed = seed;
}

void Session::randomize_weights(float range) {
  // The negation refuses a NaN. A range of 0 is allowed and makes every weight zero.
  if (!(range >= 0.0f) || !std::isfinite(range)) {
    fail(Error::Kind::kBadArgument, "range: below 0 or not finite");
  }
  inside_->require_network();
  State& state = inside_->state;
  state.settings.init_range = range;
  clear_weights(state);
  // Seeding on every call makes the weights depend on seed and range alone, not on what was drawn
  // before.
  state.random.seed(static_cast<std::uint32_t>(state.settings.current_seed));
  // The qualifier is needed: the bare name would find this member function.
  qnet::randomize_weights(state, range);
}

void Session::set_rates(float upper, float lower) {
  // Rates of 0 are allowed; NaN and infinity are not. Both are checked before either is stored, so
  // a refusal changes neither.
  if (!(upper >= 0.0f) || !(lower >= 0.0f) || !std::isfinite(upper) || !std::isfinite(lower)) {
    fail(Error::Kind::kBadArgument, "rates: below 0 or not finite");
  }
  inside_->state.settings.upper_eta = upper;
  inside_->state.settings.lower_eta = lower;
}

void Session::set_file_name(const std::string& name) {
  inside_->state.settings.data_file_name = name;
}

void Session::set_training_classes(std::span<const float> inputs, std::span<const int> classes) {
  const std::size_t rows = inside_->rows_of(inputs);
  const int outputs = output_units();
  // Every check comes before store_rows, so refused arguments leave the old training set in place.
  if (classes.size() != rows) fail(Error::Kind::kBadArgument, "not one class for each row");
  for (int number : classes) {
    if (number < 1 || number > outputs) {
      fail(Error::Kind::kBadArgument,
           "class " + std::to_string(number) + ": not 1 to " + std::to_string(outputs));
    }
  }
  check_values(inputs, "inputs");
  const Settings& settings = inside_->state.settings;
  inside_->store_rows(TRAINING_SET, inputs, rows, [&](float* row, std::size_t p) {
    // Class numbers count from 1 and the row from 0. With 3 outputs, class 2 gives off, on, off.
    std::fill_n(row, outputs, settings.class_off_value);
    row[classes[p] - 1] = settings.class_on_value;
  });
}

void Session::set_training_targets(std::span<const float> inputs, std::span<const float> targets) {
  const std::size_t rows = inside_->rows_of(inputs);
  const std::size_t outputs = static_cast<std::size_t>(output_units());
  // One target for each output of each row: 3 rows and 2 outputs need 6, and row p starts at p *
  // 2.
  if (targets.size() != rows * outputs) {
    fail(Error::Kind::kBadArgument, "not " + std::to_string(outputs) + " targets for each row");
  }
  check_values(inputs, "inputs");
  check_values(targets, "targets");
  inside_->store_rows(TRAINING_SET, inputs, rows, [&](float* row, std::size_t p) {
    std::copy_n(targets.data() + p * outputs, outputs, row);
  });
}

void Session::read_training_file(const std::string& path) {
  inside_->require_network();
  State& state = inside_->state;
  // Text and failure left by earlier operations are taken away, so that what is reported below
  // belongs to this reading.
  inside_->terminal.take_written();
  state.console.take_failure();
  // From here on the old patterns are gone, also when the file then cannot be opened.
  discard_patterns(state, TRAINING_SET);
  if (state.console.push_input_file(path) == 0) inside_->fail_as_printed(Error::Kind::kFile);
  state.reading_patterns = true;
  const std::int64_t count = read_patterns(state, TRAINING_SET, 'r', true);
  state.reading_patterns = false;
  // Copied before the input files are popped; the test below judges the reading by this copy.
  const ArgError outcome = state.arg_error;
  state.console.pop_all_input_files();
  // A closing brace and the end of the file are the two good endings. After any other, the rows
  // read so far are discarded as well, so that no part of a file is trained on.
  if (outcome != ARG_SET_BRACE && outcome != ARG_SET_END_OF_FILE) {
    discard_patterns(state, TRAINING_SET);
    const bool memory = state.console.take_failure() == Failure::kOutOfMemory;
    fail(memory ? Error::Kind::kOutOfMemory : Error::Kind::kFile,
         path + ": " + inside_->terminal.take_written());
  }
  // The count and the file's name are recorded only after a good ending.
  state.set_stats.set_pattern_count(TRAINING_SET, count);
  state.settings.training_file_name = path;
  state.settings.training_command_text = "rt " + path + "\n";
}

std::int64_t Session::training_patterns() const {
  return inside_->state.set_stats.pattern_count(TRAINING_SET);
}

// Both ways to fail become an Error: a returned text is a kBadArgument with that text, and a
// failed allocation is kOutOfMemory.
void Session::start_on_patterns(std::uint64_t seed) {
  std::string refusal;
  try {
    refusal = qnet::start_on_patterns(inside_->state, seed);
  } catch (const std::bad_alloc&) {
    fail(Error::Kind::kOutOfMemory, "out of memory");
  }
  if (!refusal.empty()) fail(Error::Kind::kBadArgument, refusal);
}

TrainingResult Session::train(std::int64_t passes, const std::atomic<bool>* stop) {
  inside_->require_network();
  State& state = inside_->state;
  if (training_patterns() == 0) fail(Error::Kind::kBadArgument, "no training patterns");
  if (passes < 1) fail(Error::Kind::kBadArgument, "passes: fewer than 1");
  TrainingResult result;
  // A stop that is already set runs no pass. It is looked at after the arguments, so a wrong
  // argument throws even then.
  if (stop != nullptr && stop->load()) {
    result.stopped = true;
    return result;
  }
  // The network's count goes on from run to run, so the difference gives this run's passes: 10
  // before and 13 after are 3, also when 20 were asked for and the run was stopped.
  const std::int64_t before = state.network.pass_count;
  inside_->terminal.watch(stop);
  int stopped = 0;
  try {
    // Only the run's last status line is printed (to nowhere): the lines
    // between evaluate what training has evaluated already.
    const int run =
        static_cast<int>(std::min<std::int64_t>(passes, std::numeric_limits<int>::max()));
    // A larger number of passes is cut to the largest int; result.passes tells the caller how many
    // were run.
    stopped = run_training(state, run, 0);
  } catch (const std::bad_alloc&) {
    // The flag belongs to the caller and may not outlive the call, so it is let go on this way out
    // too.
    inside_->terminal.watch(nullptr);
    fail(Error::Kind::kOutOfMemory, "out of memory");
  }
  inside_->terminal.watch(nullptr);
  // Drops the status line, which would otherwise stand before the next failure's message.
  inside_->terminal.take_written();
  result.passes = state.network.pass_count - before;
  // Done means that no training pattern is wrong by the tolerance, whichever way the run ended.
  result.done = state.set_stats.at(TOL, TRAINING_SET).wrong == 0;
  result.stopped = stopped != 0;
  return result;
}

void Session::outputs(std::span<const float> inputs, std::span<float> outputs) {
  const std::size_t rows = inside_->rows_of(inputs);
  const std::size_t units = static_cast<std::size_t>(output_units());
  if (outputs.size() != rows * units) {
    fail(Error::Kind::kBadArgument, "room for " + std::to_string(outputs.size()) +
                                        " outputs, not " + std::to_string(rows * units));
  }
  // With no rows the call ends before the test set is touched.
  if (rows == 0) return;
  check_values(inputs, "inputs");
  State& state = inside_->state;
  // The rows are a test set for the time of the call; targets play no part.
  inside_->store_rows(TEST_SET, inputs, rows,
                      [&](float* row, std::size_t) { std::fill_n(row, units, 0.0f); });
  try {
    // Writes straight into the caller's span, whose size was checked above to be one value for
    // each unit of each row.
    set_outputs(state, TEST_SET, outputs.data());
  } catch (const std::bad_alloc&) {
    // The borrowed test set is emptied after a failure as well as after success, so the caller's
    // rows never stay behind.
    discard_patterns(state, TEST_SET);
    fail(Error::Kind::kOutOfMemory, "out of memory");
  }
  discard_patterns(state, TEST_SET);
}

void Session::classes(std::span<const float> inputs, std::span<int> classes) {
  const std::size_t rows = inside_->rows_of(inputs);
  if (classes.size() != rows) fail(Error::Kind::kBadArgument, "not room for one class a row");
  // The parameter inputs hides the member function of that name, hence this->.
  const std::size_t length = static_cast<std::size_t>(this->inputs());
  const std::size_t units = static_cast<std::size_t>(output_units());
  // A few rows at a time, so that the outputs take little memory.
  constexpr std::size_t kRowsAtOnce = 4096;
  std::vector<float> values;
  // 10000 rows go in blocks of 4096, 4096 and 1808. Each block's values are checked when its turn
  // comes, so a bad value in a later one throws after the classes of the earlier ones are written.
  for (std::size_t first = 0; first < rows; first += kRowsAtOnce) {
    const std::size_t count = std::min(kRowsAtOnce, rows - first);
    // outputs insists on an exact size, so the last, shorter block shrinks the vector. Its memory
    // is used again from block to block.
    values.resize(count * units);
    outputs(inputs.subspan(first * length, count * length), values);
    for (std::size_t p = 0; p < count; ++p)
      classes[first + p] =
          class_by_maximum(std::span<const float>(values).subspan(p * units, units));
  }
}

void Session::restore_weights(const std::string& path) {
  inside_->require_network();
  State& state = inside_->state;
  inside_->terminal.take_written();
  state.console.take_failure();
  // The operation finds its file through the settings, so the path is stored before the call, and
  // it stays there after a failure.
  state.settings.weights_file_name = path;
  if (!qnet::restore_weights(state)) {
    // The message of a file that cannot be opened names it already.
    const bool named = state.console.take_failure() == Failure::kFileAccess;
    const std::string message = inside_->terminal.take_written();
    fail(Error::Kind::kFile, named ? message : path + ": " + message);
  }
  inside_->terminal.take_written();
}

void Session::save_weights(const std::string& path) {
  inside_->require_network();
  State& state = inside_->state;
  // Emptied first, so that fail_as_printed reports what this saving printed and nothing older.
  inside_->terminal.take_written();
  state.settings.weights_file_name = path;
  try {
    if (!qnet::save_weights(state)) inside_->fail_as_printed(Error::Kind::kFile);
  } catch (const std::bad_alloc&) {
    fail(Error::Kind::kOutOfMemory, "out of memory");
  }
}

int Session::inputs() const {
  inside_->require_network();
  return inside_->network().first_layer().unit_count;
}

int Session::middle_units() const {
  inside_->require_network();
  // make_network always makes three layers, so where there is a network there is a layer at index
  // 1.
  return inside_->network().middle_layer().unit_count;
}

int Session::output_units() const {
  inside_->require_network();
  return inside_->network().last_layer().unit_count;
}

// Needs no network: the count is kept beside the layers and starts at 0.
std::int64_t Session::pass_count() const {
  return inside_->network().pass_count;
}

// A view, not a copy: training and set_weights change what it shows, and make_network ends it by
// clearing the layers. Layer 1 is refused because it has no incoming weights.
std::span<const float> Session::weights(int layer) const {
  inside_->require_network();
  if (layer < 2 || layer > 3) fail(Error::Kind::kBadArgument, "layer: not 2 or 3");
  return inside_->network().layers[static_cast<std::size_t>(layer - 1)].weights;
}

void Session::set_weights(int layer, std::span<const float> weights) {
  inside_->require_network();
  if (layer < 2 || layer > 3) fail(Error::Kind::kBadArgument, "layer: not 2 or 3");
  std::vector<float>& kept = inside_->network().layers[static_cast<std::size_t>(layer - 1)].weights;
  // The size must match exactly, bias weights included: with 4 inputs and 3 middle units, layer 2
  // takes 3 * 5 = 15.
  if (weights.size() != kept.size()) {
    fail(Error::Kind::kBadArgument, "layer " + std::to_string(layer) + " has " +
                                        std::to_string(kept.size()) + " weights, not " +
                                        std::to_string(weights.size()));
  }
  // Copied into the vector that is there, so spans handed out by weights() stay valid and show the
  // new values.
  std::copy(weights.begin(), weights.end(), kept.begin());
}

// Changes the count alone, not the weights; later training counts on from it.
void Session::set_pass_count(std::int64_t passes) {
  inside_->require_network();
  if (passes < 0) fail(Error::Kind::kBadArgument, "pass count: below 0");
  inside_->network().pass_count = passes;
}

}  // namespace qnet
