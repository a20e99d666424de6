// A console and a file system kept in memory, so tests drive the interpreter
// without a terminal or the disk, and make its files fail where they choose.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "support/screen.h"

namespace qnet::testing {

// A key that stands for Ctrl-C pressed at that moment.
constexpr int kInterruptKey = -2;

class ScriptTerminal final : public Terminal {
 public:
  // With reads_keys the input is served key by key, otherwise as a stream.
  ScriptTerminal(bool reads_keys, bool can_page, std::string input);

  bool reads_keys() const override { return reads_keys_; }
  bool can_page() const override { return can_page_; }
  int read_key() override;
  bool key_waiting() override { return reads_keys_ && !keys_.empty(); }
  long read_input(char* buffer, std::size_t size) override;
  void write(std::string_view text) override { output.append(text); }

  // Adds keys; kInterruptKey raises Ctrl-C when it is read.
  void add_keys(const std::vector<int>& keys);
  std::string output;

 private:
  bool reads_keys_;
  bool can_page_;
  std::deque<int> keys_;
};

class MemoryHost final : public Host {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name, bool replace_safely) override;
  void run_shell(const std::string& command) override { shell_commands.push_back(command); }

  std::map<std::string, std::string> files;
  std::vector<std::string> shell_commands;
  // Names that cannot be created.
  std::vector<std::string> unwritable;
  // Names whose opening Ctrl-C cuts short (as a FIFO waiting for its writer).
  std::vector<std::string> interrupted_open;
  // What happens, once, when that many bytes of a file have been read: Ctrl-C
  // is pressed, memory runs out, or both at the same moment.
  struct ReadFault {
    std::size_t after = 0;
    bool interrupt = true;
    bool out_of_memory = false;
  };
  std::map<std::string, ReadFault> read_faults;
  // Every read serves at most this many bytes.
  std::size_t read_chunk = SIZE_MAX;
  // How writing a file fails: the write that would bring it to at bytes or
  // more, or its commit.
  struct WriteFault {
    std::size_t at = SIZE_MAX;
    bool commit = false;
  };
  std::map<std::string, WriteFault> write_faults;
};

// The interpreter over the fakes. Typed input is served as a pipe unless
// reads_keys is set.
struct Session {
  explicit Session(std::string input = "", bool reads_keys = false, bool can_page = false);
  // Runs the command loop until q or the end of the input; the screen output.
  std::string run();

  ScriptTerminal terminal;
  MemoryHost host;
  State state;
};

// The whole program over the fakes: start-up with an optional command file.
std::string run_program_with(MemoryHost& host, const std::string& input,
                             const std::vector<std::string>& args = {});

}  // namespace qnet::testing
