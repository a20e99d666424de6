// What the benchmarks share: a console and files kept in memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/terminal.h"

namespace qnet::bench {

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

}  // namespace qnet::bench
