#include "support/fuzz_targets.h"

#include <string>

#include "platform/signals.h"
#include "shell/command_loop.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// A console that forgets what is shown, presses Esc once a training run has
// polled a few times, and ends the session once it has shown a few megabytes:
// long runs and huge listings are what the program should do, but they would
// stall the fuzzer.
class FuzzTerminal final : public Terminal {
 public:
  explicit FuzzTerminal(std::string input) : input_(std::move(input)) {}
  bool reads_keys() const override { return false; }
  bool can_page() const override { return false; }
  int read_key() override { return 27; }
  bool key_waiting() override { return ++polls_ > 3; }
  long read_input(char* buffer, std::size_t size) override {
    std::size_t count = std::min(size, input_.size() - position_);
    input_.copy(buffer, count, position_);
    position_ += count;
    return static_cast<long>(count);
  }
  void write(std::string_view text) override {
    if (shown_ > kMostShown) return;
    shown_ += text.size();
    if (shown_ > kMostShown) throw EndOfInput{};
  }

 private:
  std::string input_;
  std::size_t position_ = 0;
  int polls_ = 0;
  std::size_t shown_ = 0;
  static constexpr std::size_t kMostShown = std::size_t{4} << 20;
};

const char* const kPatternFile = "0.1 0.2 0.3 1 0\n0.9 0.8 0.7 0 1\n0 1 x 1 0 * comment\n";
const char* const kCommandFile = "m 3 4 2\nrt pat\nci\nr 3 1\n";

void run_session(MemoryHost& host, std::string input) {
  clear_interrupt();
  FuzzTerminal terminal(std::move(input));
  State state(terminal, host);
  state.settings.data_file_name = "stdin";
  command_loop(state);
}

}  // namespace

void fuzz_commands(const std::uint8_t* data, std::size_t size) {
  MemoryHost host;
  host.files["pat"] = kPatternFile;
  host.files["cmd"] = kCommandFile;
  run_session(host, std::string(reinterpret_cast<const char*>(data), size));
}

void fuzz_patterns(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  MemoryHost host;
  host.files["pat"] = std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::uint8_t pick = data[0];
  std::string commands;
  commands += (pick & 1) != 0 ? "f p c\n" : "f p g\n";
  commands += (pick & 2) != 0 ? "f i c\n" : "f i r\n";
  commands += (pick & 4) != 0 ? "m 3 4 3\n" : "m 2 3 2\n";
  commands += "rt pat\ntf pat\nci\no 1\np\nt\nr 2 1\nq\n";
  run_session(host, commands);
}

void fuzz_weights(const std::uint8_t* data, std::size_t size) {
  MemoryHost host;
  std::string file(reinterpret_cast<const char*>(data), size);
  host.files["weights"] = file;
  run_session(host, "m 4 3 2\nrw\nw 2 1\nw 3 2\nsw saved\nm 2 5 3\nrw\n1 0\nq\n");
}

}  // namespace qnet::testing
