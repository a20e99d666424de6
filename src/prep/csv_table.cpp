#include "prep/csv_table.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "prep/error.h"
#include "prep/numbers.h"

namespace qnet::prep {

std::string_view CsvTable::field(size_t record, size_t column) const {
  const size_t index = (first_ + record) * width_ + column;
  const std::uint32_t begin = column == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(starts_[first_ + record] + begin, ends_[index] - begin);
}

std::vector<std::string> CsvTable::fields(size_t record) const {
  std::vector<std::string> out;
  for (size_t column = 0; column < width_; ++column)
    out.emplace_back(field(record, column));
  return out;
}

namespace {

// The delimiter that occurs most often outside quotes on the first line;
// a comma when there is none (a single column).
char detect_delimiter(std::string_view text) {
  int commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

// With a Tab as the delimiter only the blank is trimmed from unquoted fields.
int is_blank(unsigned char c) {
  return c == ' ';
}

// A parser that cleans up after itself whichever way reading ends.
class Parser {
 public:
  Parser() { csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI); }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_;
};

}  // namespace

// Takes text piece by piece, as it is read, into a table; the parser's
// callbacks cannot throw through C, so a fault found there waits in error_.
class CsvBuilder {
 public:
  CsvBuilder(const std::string& file, char delimiter, std::uint64_t size_hint)
      : file_(file), delimiter_(delimiter), size_hint_(size_hint) {}

  void feed(std::string_view text) {
    if (!started_) {
      if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      start(text);
    }
    // A physical line at a time, so that each record knows its first line.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      end = end == std::string_view::npos ? text.size() : end + 1;
      std::string_view piece = text.substr(start, end - start);
      if (!in_record_ && piece.find_first_not_of("\r\n") != std::string_view::npos) {
        in_record_ = true;
        record_line_ = line_;
      }
      if (csv_parse(parser_.get(), piece.data(), piece.size(), end_field, end_record, this) !=
          piece.size()) {
        throw PrepError(at_line(file_, line_, "malformed quotes"));
      }
      if (!overflow_.empty()) throw PrepError(overflow_);
      line_ += piece.back() == '\n';
      start = end;
    }
  }

  CsvTable finish() {
    if (!started_) start({});
    if (csv_fini(parser_.get(), end_field, end_record, this) != 0 ||
        csv_error(parser_.get()) != CSV_SUCCESS) {
      throw PrepError(
          at_line(file_, record_line_, "a quoted field is not closed at the end of the file"));
    }
    if (!overflow_.empty()) throw PrepError(overflow_);
    if (table_.starts_.empty()) throw PrepError(at_line(file_, 1, "no records"));
    if (!width_error_.empty()) throw PrepError(width_error_);
    if (is_header()) {
      table_.has_header = true;
      table_.header = table_.fields(0);
      table_.first_ = 1;
    }
    return std::move(table_);
  }

 private:
  void start(std::string_view first_text) {
    started_ = true;
    table_.delimiter = delimiter_ != 0 ? delimiter_ : detect_delimiter(first_text);
    csv_set_delim(parser_.get(), static_cast<unsigned char>(table_.delimiter));
    if (table_.delimiter == '\t') csv_set_space_func(parser_.get(), is_blank);
    // The fields' bytes never outgrow the file; reserving them spares the
    // copies (and the doubled memory) of growing.
    if (size_hint_ > 0) table_.text_.reserve(size_hint_);
  }

  static void end_field(void* data, size_t length, void* self) {
    static_cast<CsvBuilder*>(self)->add_field(static_cast<const char*>(data), length);
  }
  static void end_record(int, void* self) { static_cast<CsvBuilder*>(self)->add_record(); }

  void add_field(const char* data, size_t length) {
    table_.text_.append(data, length);
    std::uint64_t end = table_.text_.size() - record_start_;
    if (end > std::numeric_limits<std::uint32_t>::max() && overflow_.empty()) {
      overflow_ = at_line(file_, record_line_, "a record longer than 4 GB");
    }
    table_.ends_.push_back(static_cast<std::uint32_t>(end));
    ++fields_;
  }

  void add_record() {
    if (table_.starts_.empty()) {
      width_ = fields_;
      table_.width_ = fields_;
      // The first record's share of the file says how many fields to expect.
      if (size_hint_ > 0 && table_.text_.size() > 0) {
        table_.ends_.reserve(
            static_cast<size_t>(size_hint_ / (table_.text_.size() + width_) * width_ * 11 / 10));
      }
    } else if (fields_ != width_) {
      if (width_error_.empty()) {
        width_error_ =
            at_line(file_, record_line_,
                    std::to_string(fields_) + " fields, expected " + std::to_string(width_));
      }
      // Kept square, so that a later fault is still found where it is.
      table_.ends_.resize(table_.ends_.size() - fields_);
      table_.text_.resize(record_start_);
      fields_ = 0;
      in_record_ = false;
      return;
    }
    table_.starts_.push_back(record_start_);
    table_.lines_.push_back(record_line_);
    record_start_ = table_.text_.size();
    fields_ = 0;
    in_record_ = false;
  }

  // A first record with no number in it is a header, unless one of its texts
  // recurs in its column below it, as a label of the data would.
  bool is_header() const {
    const size_t rows = std::min<size_t>(table_.starts_.size(), 1000);
    for (size_t column = 0; column < width_; ++column) {
      std::string_view name = table_.field(0, column);
      if (parse_number(name)) return false;
      if (is_missing(name)) continue;
      for (size_t record = 1; record < rows; ++record) {
        if (trimmed(table_.field(record, column)) == trimmed(name)) return false;
      }
    }
    return true;
  }

  const std::string& file_;
  char delimiter_;
  std::uint64_t size_hint_;
  Parser parser_;
  CsvTable table_;
  bool started_ = false;
  bool in_record_ = false;
  int line_ = 1;
  int record_line_ = 1;
  std::uint64_t record_start_ = 0;
  size_t fields_ = 0;
  size_t width_ = 0;
  std::string width_error_;
  std::string overflow_;
};

std::string at_line(const std::string& file, int line, const std::string& text) {
  return file + ":" + std::to_string(line) + ": " + text;
}

CsvTable parse_csv(std::string_view text, const std::string& file_name, char delimiter) {
  CsvBuilder builder(file_name, delimiter, text.size());
  builder.feed(text);
  return builder.finish();
}

namespace {

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

CsvTable read_csv_file(const std::string& path, char delimiter, const ReadProgress& progress) {
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw PrepError(path + ": " + std::strerror(errno));
  struct stat status {};
  std::uint64_t size = 0;
  if (::fstat(in.get(), &status) == 0 && S_ISREG(status.st_mode)) {
    size = static_cast<std::uint64_t>(status.st_size);
  }
  CsvBuilder builder(path, delimiter, size);
  // Read a block at a time, so that the file itself is never held whole.
  std::string block(1 << 20, '\0');
  std::uint64_t done = 0;
  for (;;) {
    ssize_t count = ::read(in.get(), block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      if (errno == EISDIR) throw PrepError(path + ": " + std::strerror(errno));
      throw PrepError(path + ": cannot be read");
    }
    if (count == 0) break;
    builder.feed(std::string_view(block.data(), static_cast<size_t>(count)));
    done += static_cast<std::uint64_t>(count);
    if (progress) progress(done, size);
  }
  return builder.finish();
}

}  // namespace qnet::prep
