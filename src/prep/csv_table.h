// A CSV file read as RFC 4180 text: the fields of every record, the physical
// line each record starts on, and the header line when there is one. Read in
// batches (CsvReader), so that a large file needs no more memory than a
// batch, or whole (CsvTable), which is built on the batches and keeps the
// fields end to end in one block, a few bytes beside each, so that a table
// takes little more memory than its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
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
  // Reads the first records at once: the header, when it is one, and the
  // number of fields come from them.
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
  bool first_is_header() const;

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

class CsvTable {
 public:
  explicit CsvTable(size_t width = 0) : width_(width) {}

  char delimiter = ',';
  bool has_header = false;
  std::vector<std::string> header;  // empty without a header line

  size_t size() const { return lines_.size(); }  // the data records
  bool empty() const { return lines_.empty(); }
  size_t width() const { return width_; }  // fields in every record
  int line(size_t record) const { return lines_[record]; }
  std::string_view field(size_t record, size_t column) const;
  std::vector<std::string> fields(size_t record) const;
  std::vector<CsvRecord> records() const;  // every record whole, for a small table

  // Keeps a record's fields.
  void add(const CsvRecord& record);
  // Gives back the memory of the records before this one, which may no
  // longer be read: a reader that has taken them in turns the table into
  // its rows without holding both whole.
  void release_before(size_t record);

 private:
  // The records in blocks of a fixed count, so that a block is found by
  // division and freed once read.
  static constexpr size_t block_shift = 16;
  struct Block {
    std::string text;                 // every field's bytes, end to end
    std::vector<std::uint32_t> ends;  // each field's end, from its record's start
    std::vector<std::uint64_t> starts;
  };
  std::vector<Block> blocks_;
  std::vector<int> lines_;
  size_t width_ = 0;
  size_t released_ = 0;  // the blocks given back
};

// Called now and then while a file is read: the bytes read so far and the
// file's size (0 when unknown).
using ReadProgress = std::function<void(std::uint64_t read, std::uint64_t size)>;

// One record as RFC 4180 text with its line feed: a field is quoted when it
// holds the delimiter, a quote, a line break or blanks at its ends (which the
// reader would drop), a quote in it doubled.
std::string csv_line(const std::vector<std::string>& fields, char delimiter = ',');

CsvTable parse_csv(const std::string& text, const std::string& file_name, char delimiter = 0);

CsvTable read_csv_file(const std::string& path, char delimiter = 0,
                       const ReadProgress& progress = {});

}  // namespace qnet::prep
