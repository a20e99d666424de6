/*
 * Plays the interpreter's console and files from memory, so a test prepares a run in plain maps
 * and lists and finds its results there. ScriptTerminal hands out queued keys, MemoryHost turns
 * its entries into readers and writers, and Session or run_program_with sets the interpreter on
 * top. Faults are copied when a file is opened, so they must be set before that. Interrupts come
 * at a chosen byte, key or opening, which makes such tests repeatable.
 */
#include "support/fakes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/signals.h"
#include "shell/command_loop.h"
#include "shell/startup.h"

namespace qnet::testing {
namespace {

class MemoryInput final : public InputFile {
 public:
  MemoryInput(std::string text, std::optional<MemoryHost::ReadFault> fault, std::size_t chunk)
      : text_(std::move(text)), fault_(fault), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t size) override {
    std::size_t end = text_.size();
    if (fault_) {
      // Reads are cut at the fault's offset, so the position meets it exactly: with "n\nB\n" and
      // after = 2, the first read gives "n\n" and the second meets the fault. It is cleared first,
      // so it strikes once per opening. With both faults set, bad_alloc leaves while the interrupt
      // is still pending.
      if (position_ == fault_->after) {
        MemoryHost::ReadFault fault = *fault_;
        fault_.reset();
        if (fault.interrupt) raise_interrupt_for_test();
        if (fault.out_of_memory) throw std::bad_alloc();
        check_interrupt();
      } else {
        end = std::min(end, fault_->after);
      }
    }
    std::size_t count = std::min({size, chunk_, end - position_});
    std::memcpy(buffer, text_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string text_;
  std::optional<MemoryHost::ReadFault> fault_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class MemoryOutput final : public OutputFile {
 public:
  MemoryOutput(MemoryHost& host, std::string name, bool replace_safely,
               MemoryHost::WriteFault fault)
      : host_(host), name_(std::move(name)), replace_safely_(replace_safely), fault_(fault) {
    // Plain writing empties the old file at once; safe replacement leaves it whole until commit.
    if (!replace_safely_) host_.files[name_].clear();
  }
  bool write(std::string_view text) override {
    // A refused write keeps none of its text. With at = 10 and 6 bytes written, 3 more pass but 4
    // are refused.
    if (written_ + text.size() >= fault_.at) return false;
    written_ += text.size();
    pending_.append(text);
    return true;
  }
  bool flush() override {
    if (!replace_safely_) {
      host_.files[name_].append(pending_);
      pending_.clear();
    }
    return true;
  }
  bool commit() override {
    // Fails before pending text moves, though plain output flushed earlier stays in the file.
    if (fault_.commit) return false;
    if (replace_safely_) {
      host_.files[name_] = pending_;
    } else {
      flush();
    }
    return true;
  }

 private:
  MemoryHost& host_;
  std::string name_;
  bool replace_safely_;
  MemoryHost::WriteFault fault_;
  std::size_t written_ = 0;
  std::string pending_;
};

}  // namespace

ScriptTerminal::ScriptTerminal(bool reads_keys, bool can_page, std::string input)
    : reads_keys_(reads_keys), can_page_(can_page) {
  // Going through unsigned char keeps bytes positive: as a signed char, 0xFE would be -2, the same
  // as kInterruptKey.
  for (unsigned char c : input)
    keys_.push_back(c);
}

void ScriptTerminal::add_keys(const std::vector<int>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

int ScriptTerminal::read_key() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  if (key == kInterruptKey) {
    raise_interrupt_for_test();
    check_interrupt();
  }
  return key;
}

long ScriptTerminal::read_input(char* buffer, std::size_t size) {
  std::size_t count = 0;
  while (count < size && !keys_.empty()) {
    int key = keys_.front();
    if (key == kInterruptKey) {
      // Bytes already gathered are delivered first; the interrupt stays queued and is raised by
      // the next call.
      if (count > 0) break;
      keys_.pop_front();
      raise_interrupt_for_test();
      check_interrupt();
    }
    keys_.pop_front();
    buffer[count++] = static_cast<char>(key);
  }
  return static_cast<long>(count);
}

std::unique_ptr<InputFile> MemoryHost::open_input(const std::string& name) {
  // Comes before the lookup, so the name need not be in files.
  if (listed(interrupted_open, name)) {
    raise_interrupt_for_test();
    check_interrupt();
  }
  auto found = files.find(name);
  if (found == files.end()) return nullptr;
  std::optional<ReadFault> fault;
  if (auto faulty = read_faults.find(name); faulty != read_faults.end()) fault = faulty->second;
  return std::make_unique<MemoryInput>(found->second, fault, read_chunk);
}

std::unique_ptr<OutputFile> MemoryHost::create_output(const std::string& name,
                                                      bool replace_safely) {
  if (name.empty() || listed(unwritable, name)) return nullptr;
  WriteFault fault;
  if (auto faulty = write_faults.find(name); faulty != write_faults.end()) fault = faulty->second;
  return std::make_unique<MemoryOutput>(*this, name, replace_safely, fault);
}

Session::Session(std::string input, bool reads_keys, bool can_page)
    : terminal(reads_keys, can_page, std::move(input)), state(terminal, host) {
  // The interrupt is shared by the whole process, so one left by an earlier test would strike this
  // session.
  clear_interrupt();
  state.settings.data_file_name = "stdin";
}

std::string Session::run() {
  command_loop(state);
  return terminal.output;
}

std::string run_program_with(MemoryHost& host, const std::string& input,
                             const std::vector<std::string>& args) {
  clear_interrupt();
  ScriptTerminal terminal(false, false, input);
  std::vector<const char*> argv{"qnet"};
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  run_program(read_command_line(static_cast<int>(argv.size()), argv.data()), terminal, host);
  return terminal.output;
}

}  // namespace qnet::testing
