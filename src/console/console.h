// The one character reader over a stack of command files and the keyboard,
// and page_out, the one way the program writes its texts to the screen.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/history.h"
#include "console/line_editor.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "settings/settings.h"

namespace qnet {

// What a reported failure was, as far as a caller acts on it.
enum class Failure : std::uint8_t {
  kNone,
  // A file could not be opened, written or taken as input.
  kFileAccess,
  kOutOfMemory,
  // A command, its values or a file's contents were wrong.
  kOther,
};

class Console {
 public:
  static constexpr int kMaxLine = 256;
  static constexpr int kMaxLevel = 9;

  Console(Settings& settings, Terminal& terminal, Host& host);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // 0 to 255, or -1 at the end of a command file (nothing is consumed then).
  int next_char();
  void unread_char();

  // 1 when the file is the current input; 0 after the message is printed.
  int push_input_file(const std::string& name);
  void pop_input_file();
  // Pops every command file; used after Ctrl-C.
  void pop_all_input_files();
  int level() const { return static_cast<int>(files_.size()); }
  bool at_keyboard() const { return files_.empty(); }
  // The line of the current command file that the line last taken from it
  // began on, from 1 (a line cut at kMaxLine goes on on the same one); 0 at
  // the keyboard. For the companions' FILE:LINE complaints.
  std::int64_t file_line() const { return files_.empty() ? 0 : files_.back()->line(); }

  // 1 when the user answered q at "More?" during this call.
  int page_out(std::string_view text);
  // Formats into message_buffer, then page_out.
  int page_outf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // page_out of a message that reports a failure, which is recorded: every
  // failure message goes through these, and only those.
  int page_failure(Failure kind, std::string_view text);
  int page_failuref(Failure kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Prints "unexpected text:  " and the rest of the line, which is used up.
  void report_unexpected_text();

  // Between training passes: a key waiting at the console is taken, and true
  // when it is Esc. Never waits; a standard input that is no terminal is
  // never read here.
  bool escape_pressed();

  // Screen writes outside paging and the copy file.
  void write_direct(std::string_view text);
  // After Ctrl-C: the prompt starts on a fresh line of the screen.
  void start_fresh_line();

  // Whether a failure has been reported in this session.
  bool failure_reported() const { return failure_reported_; }
  // The last failure reported since the previous call, or kNone.
  Failure take_failure() { return std::exchange(last_failure_, Failure::kNone); }

  // The history of typed lines, kept in the named file between sessions; only
  // a terminal has one. A history that cannot be read or written is no fault:
  // save_history gives the warning to show, or nothing.
  void use_history_file(const std::string& name);
  std::string save_history();
  // Marks the current line used up, so the next next_char fetches a new one.
  void discard_line() { read_position_ = line_end_ + 1; }

  // The copy file "copy": open exactly while copy_switch is '+'. A write to it
  // that fails (a full disk) turns copying off at once; "cannot write: copy"
  // follows before the next prompt, or when the file is closed.
  bool open_copy_file();
  void close_copy_file();
  // The prompt goes to the copy file first, flushed, so a killed session
  // keeps its transcript up to it, and a failed write is reported before it.
  void show_prompt(std::string_view prompt);
  bool copying() const { return copy_file_ != nullptr && settings_.copy_switch == '+'; }

  // For read_name_arg, which takes its text from the line directly.
  const std::string& line_buffer() const { return line_buffer_; }
  int read_position() const { return read_position_; }
  void set_read_position(int position) { read_position_ = position; }

  // Wide enough that no command file, however long, makes it wrap.
  std::int64_t page_line_count = 0;
  std::string message_buffer;

 private:
  // A command file, or standard input when it is no terminal, read as DOS text.
  class TextStream {
   public:
    explicit TextStream(std::unique_ptr<InputFile> file);
    // One character with carriage returns dropped; -1 from the end of the file
    // or a Ctrl-Z on.
    int get();
    // Appends to line, up to room characters, those in the buffer before the
    // first that get() would treat apart (a line feed, a carriage return, a
    // Tab, a Ctrl-Z); never reads the file.
    void take_plain(std::string& line, std::size_t room);
    // Where the next line fetched begins.
    void start_line() { line_ = line_feeds_ + 1; }
    std::int64_t line() const { return line_; }

   private:
    std::unique_ptr<InputFile> file_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    std::int64_t line_feeds_ = 0;
    std::int64_t line_ = 0;
  };

  bool fetch_stream_line(TextStream& stream, std::string& line);
  // Whether the line ended because it was full.
  bool fetch_keyboard_line(std::string& line);
  void finish_line(std::string& line, bool from_keyboard, bool full);
  void empty_line();
  int more_prompt();
  void format_message(const char* format, va_list args);
  int page(std::string_view text);
  // Every screen write goes here, so that the column of the cursor is known.
  void show(std::string_view text);
  void copy(std::string_view text);
  void flush_copy_file();
  void lose_copy_file();
  void report_lost_copy_file();

  Settings& settings_;
  Terminal& terminal_;
  Host& host_;
  std::vector<std::unique_ptr<TextStream>> files_;
  std::unique_ptr<TextStream> standard_input_;
  std::unique_ptr<OutputFile> copy_file_;
  // A write to the copy file failed and is not reported yet.
  bool copy_file_lost_ = false;
  std::string line_buffer_;
  std::string next_line_;
  int read_position_ = 259;
  int line_end_ = 0;
  bool last_was_end_ = false;
  bool failure_reported_ = false;
  Failure last_failure_ = Failure::kNone;
  LineEditor editor_;
  History history_;
  std::string history_file_name_;
  // Where the cursor stands in its screen row: a typed line starts there.
  std::size_t column_ = 0;
};

}  // namespace qnet
