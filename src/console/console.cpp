/*
 * Supplies commands with characters from a stack of input files or, when that is empty, from the
 * keyboard or redirected standard input, and writes output to the screen in pages with an optional
 * copy file. next_char serves one buffered line and fetches another when it is used up;
 * finish_line puts each fetched line in place. Paged output goes through page, which hands the
 * same text to show for the screen and to copy for the file. A failed copy file is only marked at
 * first, and is reported at the next prompt or when it is closed.
 */
#include "console/console.h"

#include <algorithm>
#include <cstdio>

#include "platform/keys.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Standard input that is no terminal, read through the terminal's interface.
class TerminalInput final : public InputFile {
 public:
  explicit TerminalInput(Terminal& terminal) : terminal_(terminal) {}
  std::size_t read(char* buffer, std::size_t size) override {
    long got = terminal_.read_input(buffer, size);
    // An error becomes 0 as well, which TextStream::get takes as the end of the input.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  Terminal& terminal_;
};

}  // namespace

Console::TextStream::TextStream(std::unique_ptr<InputFile> file)
    : file_(std::move(file)), buffer_(1 << 16) {}

// Drops carriage returns and takes Ctrl-Z as the end. Once ended_ is set, the file is not read
// again.
int Console::TextStream::get() {
  for (;;) {
    if (ended_) return -1;
    if (position_ == filled_) {
      check_interrupt();
      filled_ = file_->read(buffer_.data(), buffer_.size());
      position_ = 0;
      if (filled_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    // Read as unsigned, so that byte 0xFF gives 255 and cannot be mistaken for the -1 of the end.
    int c = static_cast<unsigned char>(buffer_[position_++]);
    if (c == '\r') continue;
    if (c == key::kCtrlZ) {
      ended_ = true;
      return -1;
    }
    if (c == '\n') ++line_feeds_;
    return c;
  }
}

// Takes only what is already buffered and never refills. It stops before the characters that get
// handles specially and before a tab, which the caller turns into a space.
void Console::TextStream::take_plain(std::string& line, std::size_t room) {
  if (ended_) return;
  const char* const first = buffer_.data() + position_;
  const std::size_t limit = std::min(room, filled_ - position_);
  std::size_t count = 0;
  while (count < limit) {
    const char c = first[count];
    if (c == '\r' || c == '\n' || c == '\t' || c == key::kCtrlZ) break;
    ++count;
  }
  line.append(first, count);
  position_ += count;
}

Console::Console(Settings& settings, Terminal& terminal, Host& host)
    : settings_(settings), terminal_(terminal), host_(host), editor_(terminal, kMaxLine) {
  line_buffer_.reserve(kMaxLine + 2);
  next_line_.reserve(kMaxLine + 2);
  if (!terminal_.reads_keys()) {
    standard_input_ = std::make_unique<TextStream>(std::make_unique<TerminalInput>(terminal_));
  }
}

Console::~Console() {
  if (copy_file_) copy_file_->commit();
}

// Gives -1 at the end of the top file but leaves that file on the stack: the caller has to call
// pop_input_file to go on with the one below.
int Console::next_char() {
  if (read_position_ <= line_end_) {
    last_was_end_ = false;
    return static_cast<unsigned char>(line_buffer_[static_cast<std::size_t>(read_position_++)]);
  }
  // The line read before this one lends its storage to the next.
  std::string& line = next_line_;
  line.clear();
  if (!files_.empty()) {
    if (!fetch_stream_line(*files_.back(), line)) {
      last_was_end_ = true;
      return -1;
    }
    finish_line(line, false, static_cast<int>(line.size()) == kMaxLine);
  } else {
    bool full = fetch_keyboard_line(line);
    finish_line(line, true, full);
  }
  last_was_end_ = false;
  read_position_ = 1;
  // Index 0 always exists, because finish_line adds a line feed even to an empty line.
  return static_cast<unsigned char>(line_buffer_[0]);
}

void Console::unread_char() {
  // An end of input consumed nothing, so there is nothing to give back.
  if (!last_was_end_ && read_position_ > 0) --read_position_;
}

// False only when the input ends before the line's first character; a last line without a line
// feed still counts as a line.
bool Console::fetch_stream_line(TextStream& stream, std::string& line) {
  stream.start_line();
  int c = stream.get();
  if (c < 0) return false;
  for (;;) {
    if (c == '\n' || c < 0) return true;
    line.push_back(c == '\t' ? ' ' : static_cast<char>(c));
    // What needs no care is taken from the buffer at once.
    stream.take_plain(line, static_cast<std::size_t>(kMaxLine) - line.size());
    // What follows the lost character stays in the stream as the next line: at a maximum of 256, a
    // line of 300 plain characters gives 256, loses one and leaves 43.
    if (static_cast<int>(line.size()) == kMaxLine) {
      // The character after the 256th is lost unless it ends the line.
      stream.get();
      return true;
    }
    c = stream.get();
  }
}

bool Console::fetch_keyboard_line(std::string& line) {
  if (!terminal_.reads_keys()) {
    // Here the end of input is thrown, not returned as -1, as there is no file below to go back
    // to.
    if (!fetch_stream_line(*standard_input_, line)) throw EndOfInput{};
    // Shown as a terminal would show the typed line.
    std::string shown = line;
    shown.push_back('\n');
    show(shown);
    return static_cast<int>(line.size()) == kMaxLine;
  }
  TypedLine typed;
  try {
    typed = editor_.read_line(history_, column_);
  } catch (const Interrupted&) {
    // The cursor is still within the unfinished line, so later output must count on from the
    // editor's column.
    column_ = editor_.column();
    throw;
  }
  column_ = 0;
  // Must come before the move below, which takes the text away. Single-key answers stay out of the
  // history.
  if (!typed.one_key) history_.add(typed.text);
  line = std::move(typed.text);
  return typed.full;
}

void Console::finish_line(std::string& line, bool from_keyboard, bool full) {
  if (full) page_failure(Failure::kOther, "line too long\n");
  line.push_back('\n');
  // The swap hands the old line's storage back to next_line_ for the next fetch.
  line_buffer_.swap(line);
  // Index of the line feed: "ab" is stored as three characters and gives 2.
  line_end_ = static_cast<int>(line_buffer_.size()) - 1;
  read_position_ = 0;
  if (settings_.echo == '+') show(line_buffer_);
  // A keyboard line is on the screen already, so it is copied whatever the echo setting; a file's
  // line is copied only when it is echoed.
  if (from_keyboard || settings_.echo == '+') copy(line_buffer_);
}

// Leaves a lone line feed unread, so whoever reads next sees the end of a command and nothing of
// the old line.
void Console::empty_line() {
  line_buffer_.assign(1, '\n');
  line_end_ = 0;
  read_position_ = 0;
  last_was_end_ = false;
}

// Returns 1 when the file is stacked, else 0. The rest of the current line is dropped in both
// cases.
int Console::push_input_file(const std::string& name) {
  empty_line();
  std::unique_ptr<InputFile> file = host_.open_input(name);
  if (!file) {
    page_failuref(Failure::kFileAccess, "cannot open:  %s\n", name.c_str());
    return 0;
  }
  if (level() == kMaxLevel) {
    page_failure(Failure::kFileAccess, "can't stack up any more files\n");
    return 0;
  }
  files_.push_back(std::make_unique<TextStream>(std::move(file)));
  return 1;
}

void Console::pop_input_file() {
  empty_line();
  if (!files_.empty()) {
    files_.pop_back();
  } else {
    page_failure(Failure::kOther, "\nunexpected EOF:  to quit the program, type q\n");
  }
}

void Console::pop_all_input_files() {
  while (!files_.empty())
    pop_input_file();
}

void Console::report_unexpected_text() {
  page_failure(Failure::kOther, "unexpected text:  ");
  // From the character that next_char returned last.
  int from = read_position_ > 0 ? read_position_ - 1 : 0;
  if (from > line_end_) from = line_end_;
  page_out(std::string_view(line_buffer_).substr(static_cast<std::size_t>(from)));
  // Leaves the line feed as the next character. In "x ?ab", with '?' just read, the position is 3,
  // so "?ab" is shown from index 2 and reading goes on at index 5.
  read_position_ = line_end_;
}

// The first pass only measures and uses up args, hence the copy for the second. The result stays
// in the shared message_buffer, which page receives as a view, so nothing called while paging may
// format another message.
void Console::format_message(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  message_buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (size > 0) std::vsnprintf(message_buffer.data(), message_buffer.size() + 1, format, again);
  va_end(again);
}

int Console::page_outf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(format, args);
  va_end(args);
  return page_out(message_buffer);
}

int Console::page_failure(Failure kind, std::string_view text) {
  check_interrupt();
  // Recorded before paging, so the failure counts even if the user quits the output with q.
  failure_reported_ = true;
  last_failure_ = kind;
  return page(text);
}

int Console::page_failuref(Failure kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(format, args);
  va_end(args);
  return page_failure(kind, message_buffer);
}

int Console::more_prompt() {
  terminal_.write("More?");
  int key = terminal_.read_key();
  // Steps back over the five characters, blanks them and steps back again. Written to the terminal
  // directly, the prompt changes neither column_ nor the copy file.
  terminal_.write("\b\b\b\b\b     \b\b\b\b\b");
  if (key < 0) throw EndOfInput{};
  // A cursor key answers as one key.
  if (key == key::kEscape) editor_.swallow_sequence();
  return key;
}

int Console::page_out(std::string_view text) {
  check_interrupt();
  return page(text);
}

// Returns 1 when the user answers q, and the rest of the text is then neither shown nor copied;
// otherwise 0.
int Console::page(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++page_line_count;
    int lines = settings_.lines_per_page;
    // With 24 lines per page, the 24th line feed brings the prompt. A count of zero or less never
    // does, which is how c works: from -32767 it takes 32791 more lines to reach 24.
    if (lines <= 0 || page_line_count <= 0 || page_line_count % lines != 0) continue;
    if (!terminal_.can_page()) continue;
    std::string_view shown = text.substr(start, i + 1 - start);
    show(shown);
    copy(shown);
    start = i + 1;
    int key = more_prompt();
    if (key == 'q') return 1;
    if (key == 'c') {
      page_line_count = -32767;
    } else if (key == key::kEnter) {
      // 24 becomes 23, so one more line brings the prompt again; Ctrl-D below sets 12, for half a
      // page.
      page_line_count -= 1;
    } else if (key == key::kCtrlD) {
      page_line_count = lines / 2;
    } else {
      page_line_count = 0;
    }
  }
  std::string_view shown = text.substr(start);
  if (!shown.empty()) {
    show(shown);
    copy(shown);
  }
  return 0;
}

// Does not wait for a key, but a waiting one is consumed whatever it is.
bool Console::escape_pressed() {
  if (!terminal_.key_waiting()) return false;
  // A cursor key also begins with Esc; it stops nothing.
  return terminal_.read_key() == key::kEscape && !editor_.swallow_sequence();
}

// Neither paged nor copied, though column_ still follows it.
void Console::write_direct(std::string_view text) {
  show(text);
}

void Console::start_fresh_line() {
  terminal_.start_fresh_line();
  column_ = 0;
}

void Console::show(std::string_view text) {
  terminal_.write(text);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (c == '\t') {
      // On to the next multiple of 8: column 3 goes to 8, and 8 to 16.
      column_ = (column_ / 8 + 1) * 8;
    } else if (byte >= 0x20 && byte != key::kDelete && (byte & 0xC0) != 0x80) {
      ++column_;
    }
  }
}

void Console::use_history_file(const std::string& name) {
  if (!terminal_.reads_keys() || name.empty()) return;
  // Kept even if nothing can be read, so that save_history still has a name to write to.
  history_file_name_ = name;
  if (std::optional<std::string> text = host_.read_kept_file(name)) history_.read(*text, kMaxLine);
}

// Returns an empty string when the save worked or there was nothing to save, else a message for
// the caller to show.
std::string Console::save_history() {
  if (history_file_name_.empty() || !history_.changed()) return "";
  try {
    std::string reason = host_.save_kept_file(history_file_name_, [this](std::string_view present) {
      return history_.file_text(present);
    });
    if (reason.empty()) return "";
    return "cannot write the history file " + history_file_name_ + " (" + reason +
           "): this session's lines are not kept";
  } catch (const Interrupted&) {
    // Ctrl-C while the save waits: the file stays as it was, and the
    // program ends as it was ending.
    clear_interrupt();
    return "";
  }
}

bool Console::open_copy_file() {
  // Already open: copying goes on in it.
  if (copy_file_) return true;
  copy_file_ = host_.create_output("copy", false);
  return copy_file_ != nullptr;
}

void Console::close_copy_file() {
  // The result of the commit is needed before the file is released; a failure is reported at once
  // below.
  if (copy_file_ && !copy_file_->commit()) copy_file_lost_ = true;
  copy_file_.reset();
  report_lost_copy_file();
}

// The copy file is flushed before the user is waited for, and a loss found by that flush is
// reported before the prompt appears, so the message does not land behind it.
void Console::show_prompt(std::string_view prompt) {
  check_interrupt();
  copy(prompt);
  flush_copy_file();
  report_lost_copy_file();
  show(prompt);
}

void Console::copy(std::string_view text) {
  if (copying() && !copy_file_->write(text)) lose_copy_file();
}

void Console::flush_copy_file() {
  if (copy_file_ && !copy_file_->flush()) lose_copy_file();
}

// Can run in the middle of paged output, so it only sets the flag; a message written here would
// break into that text.
void Console::lose_copy_file() {
  settings_.copy_switch = '-';
  copy_file_.reset();
  copy_file_lost_ = true;
}

// Straight to the screen: it may come as the program ends, where nothing is
// paged any more and Ctrl-C has nowhere to go.
void Console::report_lost_copy_file() {
  if (!copy_file_lost_) return;
  // Cleared first, so one loss is reported once.
  copy_file_lost_ = false;
  const std::string_view text = "cannot write: copy\n";
  show(text);
  // show does not count lines, so the message's line is added to the page by hand.
  ++page_line_count;
}

}  // namespace qnet
