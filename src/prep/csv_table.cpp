#include "prep/csv_table.h"

#include <csv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "prep/error.h"
#include "prep/numbers.h"

namespace qnet::prep {

namespace {

// The delimiter that occurs most often outside quotes on the first line;
// a comma when there is none (a single column).
char detect_delimiter(const std::string& text) {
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

// How many records after the first may show that it is no header.
constexpr size_t header_evidence = 1000;

}  // namespace

// The parser and what its callbacks build: the records completed and not yet
// taken, and where the one being read began.
struct CsvReader::Parsing {
  csv_parser parser;
  std::deque<CsvRecord> ready;
  CsvRecord current;
  bool in_record = false;
  int line = 1;
  Parsing() { csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI); }
  ~Parsing() { csv_free(&parser); }
  Parsing(const Parsing&) = delete;
  Parsing& operator=(const Parsing&) = delete;
};

namespace {

void end_field(void* data, size_t length, void* parsing) {
  static_cast<CsvReader::Parsing*>(parsing)->current.fields.emplace_back(static_cast<char*>(data),
                                                                         length);
}

void end_record(int, void* parsing) {
  auto* p = static_cast<CsvReader::Parsing*>(parsing);
  const size_t width = p->current.fields.size();
  p->ready.push_back(std::move(p->current));
  p->current = CsvRecord{};
  // The next record is most likely as wide: room for it at once.
  p->current.fields.reserve(width);
  p->in_record = false;
}

// With a Tab as the delimiter only the blank is trimmed from unquoted fields.
int is_blank(unsigned char c) {
  return c == ' ';
}

}  // namespace

std::string at_line(const std::string& file, int line, const std::string& text) {
  return file + ":" + std::to_string(line) + ": " + text;
}

namespace {

// The next physical line with its line feed (none at the end of a file
// that lacks it); false at the end of the file.
bool next_line(std::istream& in, const std::string& file_name, bool first, std::string& piece) {
  if (!std::getline(in, piece)) {
    if (in.bad()) throw PrepError(file_name + ": cannot be read");
    return false;
  }
  if (!in.eof()) piece += '\n';
  if (first && piece.compare(0, 3, "\xEF\xBB\xBF") == 0) piece.erase(0, 3);
  return true;
}

// Whether the text so far ends outside quotes, so that its last line feed
// ends the first line.
bool outside_quotes(const std::string& text) {
  return std::count(text.begin(), text.end(), '"') % 2 == 0;
}

}  // namespace

CsvReader::CsvReader(std::istream& in, std::string file_name, char delimiter)
    : in_(in), file_name_(std::move(file_name)), parsing_(std::make_unique<Parsing>()) {
  if (delimiter == 0) {
    std::string text, piece;
    while (next_line(in_, file_name_, first_line_, piece)) {
      first_line_ = false;
      text += piece;
      first_lines_.push_back(piece);
      if (outside_quotes(text) && !piece.empty() && piece.back() == '\n') break;
    }
    delimiter = detect_delimiter(text);
  }
  delimiter_ = delimiter;
  csv_set_delim(&parsing_->parser, static_cast<unsigned char>(delimiter_));
  if (delimiter_ == '\t') csv_set_space_func(&parsing_->parser, is_blank);
  while (parsing_->ready.empty() && feed_line()) {
  }
  if (parsing_->ready.empty()) throw PrepError(at_line(file_name_, 1, "no records"));
  field_count_ = parsing_->ready.front().fields.size();
  for (const CsvRecord& record : parsing_->ready)
    check_width(record);
  // Enough records to tell a header from a first row of labels.
  while (parsing_->ready.size() <= header_evidence && feed_line()) {
  }
  if (first_is_header()) {
    has_header_ = true;
    header_ = std::move(parsing_->ready.front().fields);
    parsing_->ready.pop_front();
  }
}

CsvReader::~CsvReader() = default;

// A first record with no number in it is a header, unless one of its texts
// recurs in its column below it, as a label of the data would.
bool CsvReader::first_is_header() const {
  const std::deque<CsvRecord>& records = parsing_->ready;
  const std::vector<std::string>& first = records.front().fields;
  for (size_t column = 0; column < first.size(); ++column) {
    if (parse_number(first[column])) return false;
    if (is_missing(first[column])) continue;
    std::string_view name = trimmed(first[column]);
    for (size_t record = 1; record < records.size(); ++record) {
      if (trimmed(records[record].fields[column]) == name) return false;
    }
  }
  return true;
}

void CsvReader::check_width(const CsvRecord& record) const {
  if (record.fields.size() == field_count_) return;
  throw PrepError(at_line(
      file_name_, record.line,
      std::to_string(record.fields.size()) + " fields, expected " + std::to_string(field_count_)));
}

// Fed a physical line at a time, so that each record knows its first line.
bool CsvReader::feed_line() {
  if (ended_) return false;
  Parsing& p = *parsing_;
  std::string piece;
  if (!first_lines_.empty()) {
    piece = std::move(first_lines_.front());
    first_lines_.pop_front();
  } else if (!next_line(in_, file_name_, first_line_, piece)) {
    ended_ = true;
    if (csv_fini(&p.parser, end_field, end_record, &p) != 0 ||
        csv_error(&p.parser) != CSV_SUCCESS) {
      throw PrepError(at_line(file_name_, p.current.line,
                              "a quoted field is not closed at the end of the file"));
    }
    if (field_count_ > 0 && !p.ready.empty()) check_width(p.ready.back());
    return false;
  }
  first_line_ = false;
  if (!p.in_record && piece.find_first_not_of("\r\n") != std::string::npos) {
    p.in_record = true;
    p.current.line = p.line;
  }
  const size_t before = p.ready.size();
  if (csv_parse(&p.parser, piece.data(), piece.size(), end_field, end_record, &p) != piece.size()) {
    throw PrepError(at_line(file_name_, p.line, "malformed quotes"));
  }
  if (field_count_ > 0) {
    for (size_t i = before; i < p.ready.size(); ++i)
      check_width(p.ready[i]);
  }
  p.line += !piece.empty() && piece.back() == '\n';
  return true;
}

std::vector<CsvRecord> CsvReader::read(size_t count) {
  while (parsing_->ready.size() < count && feed_line()) {
  }
  const size_t taken = std::min(count, parsing_->ready.size());
  std::vector<CsvRecord> records(std::make_move_iterator(parsing_->ready.begin()),
                                 std::make_move_iterator(parsing_->ready.begin() + taken));
  parsing_->ready.erase(parsing_->ready.begin(), parsing_->ready.begin() + taken);
  return records;
}

std::string_view CsvTable::field(size_t record, size_t column) const {
  const Block& block = blocks_[record >> block_shift];
  const size_t at = record & ((size_t{1} << block_shift) - 1);
  const size_t index = at * width_ + column;
  const std::uint32_t begin = column == 0 ? 0 : block.ends[index - 1];
  return std::string_view(block.text).substr(block.starts[at] + begin, block.ends[index] - begin);
}

std::vector<std::string> CsvTable::fields(size_t record) const {
  std::vector<std::string> out;
  for (size_t column = 0; column < width_; ++column)
    out.emplace_back(field(record, column));
  return out;
}

std::vector<CsvRecord> CsvTable::records() const {
  std::vector<CsvRecord> out;
  for (size_t record = 0; record < size(); ++record)
    out.push_back({line(record), fields(record)});
  return out;
}

void CsvTable::add(const CsvRecord& record) {
  const size_t per_block = size_t{1} << block_shift;
  if ((lines_.size() & (per_block - 1)) == 0) {
    // A block as large as the last one was, so that it seldom grows.
    const size_t bytes = blocks_.empty() ? 0 : blocks_.back().text.size() * 17 / 16;
    blocks_.emplace_back();
    blocks_.back().text.reserve(bytes);
    blocks_.back().ends.reserve(per_block * width_);
    blocks_.back().starts.reserve(per_block);
  }
  Block& block = blocks_.back();
  const std::uint64_t start = block.text.size();
  for (const std::string& field : record.fields) {
    block.text += field;
    if (block.text.size() - start > std::numeric_limits<std::uint32_t>::max()) {
      throw PrepError("line " + std::to_string(record.line) + ": a record longer than 4 GB");
    }
    block.ends.push_back(static_cast<std::uint32_t>(block.text.size() - start));
  }
  block.starts.push_back(start);
  lines_.push_back(record.line);
}

void CsvTable::release_before(size_t record) {
  for (; released_ < (record >> block_shift) && released_ < blocks_.size(); ++released_) {
    // Moved out and destroyed: assigning an empty string would keep its capacity.
    Block gone = std::move(blocks_[released_]);
  }
}

namespace {

// Adds every record the reader gives to a table.
CsvTable read_whole(CsvReader& reader, const std::function<void()>& progress) {
  CsvTable table(reader.field_count());
  table.delimiter = reader.delimiter();
  table.has_header = reader.has_header();
  table.header = reader.header();
  for (;;) {
    std::vector<CsvRecord> batch = reader.read(4096);
    if (batch.empty()) break;
    for (const CsvRecord& record : batch)
      table.add(record);
    if (progress) progress();
  }
  return table;
}

}  // namespace

CsvTable parse_csv(const std::string& text, const std::string& file_name, char delimiter) {
  std::istringstream in(text);
  CsvReader reader(in, file_name, delimiter);
  return read_whole(reader, {});
}

CsvTable read_csv_file(const std::string& path, char delimiter, const ReadProgress& progress) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PrepError(path + ": " + std::strerror(errno));
  std::uint64_t size = 0;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    size = static_cast<std::uint64_t>(status.st_size);
  }
  CsvReader reader(in, path, delimiter);
  return read_whole(reader, [&] {
    if (!progress) return;
    std::streamoff at = in.tellg();
    progress(at < 0 ? size : static_cast<std::uint64_t>(at), size);
  });
}

std::string csv_line(const std::vector<std::string>& fields, char delimiter) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    const std::string& field = fields[i];
    const bool quoted =
        field.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos ||
        (!field.empty() && (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' ||
                            field.back() == '\t'));
    if (!quoted) {
      line += field;
      continue;
    }
    line += '"';
    for (char c : field) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += '\n';
  return line;
}

}  // namespace qnet::prep
