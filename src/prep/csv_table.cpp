#include "prep/csv_table.h"

#include <csv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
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

// What the parser's callbacks build: the records so far and where the one
// being read began.
struct Reading {
  std::vector<CsvRecord> records;
  CsvRecord current;
  bool in_record = false;
  int line = 1;
};

void end_field(void* data, size_t length, void* reading) {
  static_cast<Reading*>(reading)->current.fields.emplace_back(static_cast<char*>(data), length);
}

void end_record(int, void* reading) {
  auto* r = static_cast<Reading*>(reading);
  r->records.push_back(std::move(r->current));
  r->current = CsvRecord{};
  r->in_record = false;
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

bool is_header(const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (parse_number(field)) return false;
  }
  return true;
}

}  // namespace

std::string at_line(const std::string& file, int line, const std::string& text) {
  return file + ":" + std::to_string(line) + ": " + text;
}

CsvTable parse_csv(const std::string& raw, const std::string& file_name, char delimiter) {
  std::string_view text(raw);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvTable table;
  table.delimiter = delimiter != 0 ? delimiter : detect_delimiter(std::string(text));
  Parser parser;
  csv_set_delim(parser.get(), static_cast<unsigned char>(table.delimiter));
  if (table.delimiter == '\t') csv_set_space_func(parser.get(), is_blank);

  // Fed a physical line at a time, so that each record knows its first line.
  Reading reading;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view piece = text.substr(start, end - start);
    if (!reading.in_record && piece.find_first_not_of("\r\n") != std::string_view::npos) {
      reading.in_record = true;
      reading.current.line = reading.line;
    }
    if (csv_parse(parser.get(), piece.data(), piece.size(), end_field, end_record, &reading) !=
        piece.size()) {
      throw PrepError(at_line(file_name, reading.line, "malformed quotes"));
    }
    reading.line += piece.back() == '\n';
    start = end;
  }
  if (csv_fini(parser.get(), end_field, end_record, &reading) != 0 ||
      csv_error(parser.get()) != CSV_SUCCESS) {
    throw PrepError(at_line(file_name, reading.current.line,
                            "a quoted field is not closed at the end of the file"));
  }

  std::vector<CsvRecord>& records = reading.records;
  if (records.empty()) throw PrepError(at_line(file_name, 1, "no records"));
  const size_t width = records.front().fields.size();
  for (const CsvRecord& record : records) {
    if (record.fields.size() != width) {
      throw PrepError(at_line(
          file_name, record.line,
          std::to_string(record.fields.size()) + " fields, expected " + std::to_string(width)));
    }
  }
  if (is_header(records.front().fields)) {
    table.has_header = true;
    table.header = std::move(records.front().fields);
    records.erase(records.begin());
  }
  table.records = std::move(records);
  return table;
}

CsvTable read_csv_file(const std::string& path, char delimiter) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PrepError(path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw PrepError(path + ": cannot be read");
  return parse_csv(text.str(), path, delimiter);
}

}  // namespace qnet::prep
