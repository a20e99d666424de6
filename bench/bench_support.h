// What the benchmarks share: a clock, a console and files kept in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/terminal.h"

namespace qnet::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A console that takes the set-up commands as piped input and forgets what
// is shown.
class QuietTerminal final : public Terminal {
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
  void write(std::string_view) override {}

 private:
  std::string input_;
  std::size_t position_ = 0;
};

class TextFiles final : public Host {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override {
    auto found = files.find(name);
    if (found == files.end()) return nullptr;
    return std::make_unique<Text>(found->second);
  }
  std::unique_ptr<OutputFile> create_output(const std::string&, bool) override { return nullptr; }
  void run_shell(const std::string&) override {}
  std::map<std::string, std::string> files;

 private:
  struct Text final : InputFile {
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

// Patterns scattered around one centre per class, in turn by class, as rt
// and tf read them; eight values a line, since the reader takes at most 256
// characters a line.
inline std::string clustered_patterns(int inputs, int classes, int count, Lcg& random,
                                      const std::vector<std::vector<double>>& centres) {
  std::string text;
  char value[32];
  for (int p = 0; p < count; ++p) {
    const std::vector<double>& centre = centres[p % classes];
    for (int i = 0; i < inputs; ++i) {
      double x = centre[i] + (random.uniform() - 0.5) * 0.5;
      std::snprintf(value, sizeof value, "%.4f%c", x, (i + 1) % 8 == 0 ? '\n' : ' ');
      text += value;
    }
    text += std::to_string(p % classes + 1) + "\n";
  }
  return text;
}

// The files "train" and "test" of clustered patterns, the same on every run.
inline TextFiles clustered_files(int inputs, int classes, int training, int test) {
  Lcg random(20240601u);
  std::vector<std::vector<double>> centres(classes, std::vector<double>(inputs));
  for (auto& centre : centres) {
    for (double& x : centre)
      x = random.uniform();
  }
  TextFiles files;
  files.files["train"] = clustered_patterns(inputs, classes, training, random, centres);
  files.files["test"] = clustered_patterns(inputs, classes, test, random, centres);
  return files;
}

}  // namespace qnet::bench
