// A CSV file read as RFC 4180 text: the fields of every record, the physical
// line each record starts on, and the header line when there is one. Read in
// batches (CsvReader), so that a large file needs no more memory than a
// batch, or whole (CsvTable), which is built on the batches.
#pragma once

#include <cstddef>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qnet::prep {

struct CsvRecord {
  int line = 0;  // the physical line (from 1) on which the record starts
  std::vector<std::string> fields;
};

// delimiter 0 detects a comma, a semicolon or a Tab from the first line.
// Throws PrepError naming file_name and the line for malformed text or a
// record whose field count differs from the first record's.
class CsvReader {
 public:
  // Reads the first record at once: the header, when it is one, and the
  // number of fields come from it.
  CsvReader(std::istream& in, std::string file_name, char delimiter = 0);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  char delimiter() const { return delimiter_; }
  bool has_header() const { return has_header_; }
  const std::vector<std::string>& header() const { return header_; }  // empty without one
  size_t field_count() const { return field_count_; }

  // Up to count data records; fewer only at the end of the file, none after it.
  std::vector<CsvRecord> read(size_t count);

  struct Parsing;

 private:
  bool feed_line();  // false at the end of the file
  void check_width(const CsvRecord& record) const;

  std::istream& in_;
  std::string file_name_;
  char delimiter_ = ',';
  bool has_header_ = false;
  std::vector<std::string> header_;
  size_t field_count_ = 0;
  std::unique_ptr<Parsing> parsing_;
  std::deque<std::string> first_lines_;  // read to find the delimiter, not parsed yet
  bool ended_ = false;
  bool first_line_ = true;
};

struct CsvTable {
  char delimiter = ',';
  bool has_header = false;
  std::vector<std::string> header;  // empty without a header line
  std::vector<CsvRecord> records;   // the data records, header excluded
};

// One record as RFC 4180 text with its line feed: a field is quoted when it
// holds the delimiter, a quote, a line break or blanks at its ends (which the
// reader would drop), a quote in it doubled.
std::string csv_line(const std::vector<std::string>& fields, char delimiter = ',');

CsvTable parse_csv(const std::string& text, const std::string& file_name, char delimiter = 0);

CsvTable read_csv_file(const std::string& path, char delimiter = 0);

}  // namespace qnet::prep
