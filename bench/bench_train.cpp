// Training and evaluation on a synthetic classification problem of 2,000
// training and 500 test patterns, 64 inputs, 300 middle units and 10 classes,
// run through the program's own operations: the sets are read by rt and tf
// from pattern text, the weights drawn by ci, then training passes and
// evaluations of the test set are timed.
//
// Each variant of the training pass and the set evaluation is one column; a
// variant must reach the same results, bit for bit, as the reference.
//
// Usage: bench_train [passes]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "learn/evaluate.h"
#include "learn/train.h"
#include "shell/commands.h"
#include "shell/state.h"

namespace {

constexpr int kInputs = 64;
constexpr int kMiddle = 300;
constexpr int kClasses = 10;
constexpr int kTraining = 2000;
constexpr int kTest = 500;
// Values per line: the reader takes at most 256 characters a line.
constexpr int kValuesPerLine = 8;

// A console that takes the set-up commands as piped input and forgets what
// is shown.
class QuietTerminal final : public qnet::Terminal {
 public:
  explicit QuietTerminal(std::string input) : input_(std::move(input)) {}
  bool reads_keys() const override { return false; }
  bool can_page() const override { return false; }
  int read_key() override { return -1; }
  bool key_waiting() override { return false; }
  long read_input(char* buffer, std::size_t size) override {
    std::size_t count = input_.copy(buffer, size, position_);
    position_ += count;
    return static_cast<long>(count);
  }
  void write(std::string_view text) override { shown_ += text.size(); }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::size_t shown_ = 0;
};

class TextFiles final : public qnet::Host {
 public:
  std::unique_ptr<qnet::InputFile> open_input(const std::string& name) override {
    auto found = files.find(name);
    if (found == files.end()) return nullptr;
    return std::make_unique<Text>(found->second);
  }
  std::unique_ptr<qnet::OutputFile> create_output(const std::string&, bool) override {
    return nullptr;
  }
  void run_shell(const std::string&) override {}
  std::map<std::string, std::string> files;

 private:
  struct Text final : qnet::InputFile {
    explicit Text(const std::string& text_in) : text(text_in) {}
    std::size_t read(char* buffer, std::size_t size) override {
      std::size_t count = text.copy(buffer, size, position);
      position += count;
      return count;
    }
    const std::string& text;
    std::size_t position = 0;
  };
};

// A fixed generator, so that every run reads the same patterns.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  std::uint32_t state_;
};

// Patterns scattered around one centre per class, in turn by class.
std::string pattern_text(Lcg& random, const std::vector<std::vector<double>>& centres, int count) {
  std::string text;
  char value[32];
  for (int p = 0; p < count; ++p) {
    const std::vector<double>& centre = centres[p % kClasses];
    for (int i = 0; i < kInputs; ++i) {
      double x = centre[i] + (random.uniform() - 0.5) * 0.5;
      std::snprintf(value, sizeof value, "%.4f%c", x, (i + 1) % kValuesPerLine == 0 ? '\n' : ' ');
      text += value;
    }
    text += std::to_string(p % kClasses + 1) + "\n";
  }
  return text;
}

TextFiles make_files() {
  Lcg random(20240601u);
  std::vector<std::vector<double>> centres(kClasses, std::vector<double>(kInputs));
  for (auto& centre : centres) {
    for (double& x : centre)
      x = random.uniform();
  }
  TextFiles files;
  files.files["train"] = pattern_text(random, centres, kTraining);
  files.files["test"] = pattern_text(random, centres, kTest);
  return files;
}

struct Variant {
  const char* name;
  void (*train_pass)(qnet::State&);
  int (*evaluate_set)(qnet::State&, int, bool);
};

// The reference is the program's own code; a faster path is added here.
const Variant kVariants[] = {
    {"reference", qnet::train_pass, qnet::evaluate_set},
};

struct Figures {
  double read_seconds = 0;
  double pass_seconds = 0;
  double evaluation_seconds = 0;
  float training_error = 0;
  float test_error = 0;
  float test_percent = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Figures run_variant(const Variant& variant, TextFiles& files, int passes) {
  using Clock = std::chrono::steady_clock;
  Figures figures;
  QuietTerminal terminal("m " + std::to_string(kInputs) + " " + std::to_string(kMiddle) + " " +
                         std::to_string(kClasses) + "\nrt train\ntf test\nci\nq\n");
  qnet::State state(terminal, files);
  qnet::set_defaults(state);
  state.settings.problem_type = 'c';
  auto start = Clock::now();
  qnet::command_loop(state);
  figures.read_seconds = seconds_since(start);
  if (state.set_stats.pattern_count(qnet::TRAINING_SET) != kTraining ||
      state.set_stats.pattern_count(qnet::TEST_SET) != kTest) {
    std::fprintf(stderr, "bench_train: the pattern sets were not read\n");
    std::exit(1);
  }
  start = Clock::now();
  for (int pass = 0; pass < passes; ++pass)
    variant.train_pass(state);
  figures.pass_seconds = seconds_since(start);
  start = Clock::now();
  for (int evaluation = 0; evaluation < passes; ++evaluation)
    variant.evaluate_set(state, qnet::TEST_SET, false);
  figures.evaluation_seconds = seconds_since(start);
  figures.training_error = state.set_stats.at(qnet::TOL, qnet::TRAINING_SET).error_per_unit;
  figures.test_error = state.set_stats.at(qnet::TOL, qnet::TEST_SET).error_per_unit;
  figures.test_percent = state.set_stats.at(qnet::MAX, qnet::TEST_SET).percent_right;
  return figures;
}

void print_row(const char* label, const std::vector<Figures>& columns,
               const std::function<double(const Figures&)>& figure, const char* format) {
  std::printf("%-28s", label);
  for (const Figures& figures : columns)
    std::printf(format, figure(figures));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  TextFiles files = make_files();
  std::vector<Figures> columns;
  for (const Variant& variant : kVariants)
    columns.push_back(run_variant(variant, files, passes));

  // A pass computes the distances once to learn and once to evaluate the
  // training set; an evaluation of the test set once per pattern.
  const double pass_terms = 2.0 * kTraining * kMiddle * kInputs;
  const double evaluation_terms = double(kTest) * kMiddle * kInputs;
  const double timed = passes;

  std::printf(
      "bench_train: %d training and %d test patterns, %d inputs, %d middle units, "
      "%d classes; %d passes and %d test evaluations\n\n",
      kTraining, kTest, kInputs, kMiddle, kClasses, passes, passes);
  std::printf("%-28s", "");
  for (const Variant& variant : kVariants)
    std::printf("%16s", variant.name);
  std::printf("\n");
  print_row(
      "reading the sets (s)", columns, [](const Figures& f) { return f.read_seconds; }, "%16.3f");
  print_row(
      "passes/s", columns, [&](const Figures& f) { return timed / f.pass_seconds; }, "%16.2f");
  print_row(
      "test evaluations/s", columns, [&](const Figures& f) { return timed / f.evaluation_seconds; },
      "%16.2f");
  print_row(
      "distance terms/s (millions)", columns,
      [&](const Figures& f) {
        return timed * (pass_terms + evaluation_terms) / (f.pass_seconds + f.evaluation_seconds) /
               1.0e6;
      },
      "%16.1f");
  print_row(
      "training error per unit", columns, [](const Figures& f) { return double(f.training_error); },
      "%16.7f");
  print_row(
      "test error per unit", columns, [](const Figures& f) { return double(f.test_error); },
      "%16.7f");
  print_row(
      "test right by maximum (%)", columns, [](const Figures& f) { return double(f.test_percent); },
      "%16.2f");

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
