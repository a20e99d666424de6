// The console's screen of a State that the library runs: nothing is shown.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/terminal.h"

namespace qnet {

// The console's screen: what is written is kept for the next failure's
// message. The stop flag stands for an Esc waiting at the keyboard, which
// ends a training run between passes; it is taken once, and left set.
class QuietTerminal final : public Terminal {
 public:
  bool reads_keys() const override { return false; }
  bool can_page() const override { return false; }
  int read_key() override {
    stop_taken_ = true;
    return key::kEscape;
  }
  bool key_waiting() override { return stop_ != nullptr && !stop_taken_ && stop_->load(); }
  long read_input(char*, std::size_t) override { return 0; }
  void write(std::string_view text) override { written_.append(text); }

  void watch(const std::atomic<bool>* stop) {
    stop_ = stop;
    stop_taken_ = false;
  }
  // What was written since the last call, without the blank lines around it.
  std::string take_written() {
    std::string text;
    text.swap(written_);
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of('\n') + 1 - first);
  }

 private:
  std::string written_;
  const std::atomic<bool>* stop_ = nullptr;
  bool stop_taken_ = false;
};

}  // namespace qnet
