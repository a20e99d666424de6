// A CSV file read as RFC 4180 text: the fields of every record, the physical
// line each record starts on, and the header line when there is one. The
// fields are kept end to end in one block, a few bytes beside each, so that
// a table takes little more memory than its file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::prep {

class CsvTable {
 public:
  char delimiter = ',';
  bool has_header = false;
  std::vector<std::string> header;  // empty without a header line

  size_t size() const { return starts_.size() - first_; }  // the data records
  bool empty() const { return size() == 0; }
  size_t width() const { return width_; }  // fields in every record
  int line(size_t record) const { return lines_[first_ + record]; }
  std::string_view field(size_t record, size_t column) const;
  std::vector<std::string> fields(size_t record) const;

 private:
  friend class CsvBuilder;
  std::string text_;                 // every field's bytes, end to end
  std::vector<std::uint32_t> ends_;  // each field's end, from its record's start
  std::vector<std::uint64_t> starts_;
  std::vector<int> lines_;
  size_t width_ = 0;
  size_t first_ = 0;  // 1 when the first record is the header
};

// Called now and then while a file is read: the bytes read so far and the
// file's size (0 when unknown).
using ReadProgress = std::function<void(std::uint64_t read, std::uint64_t size)>;

// delimiter 0 detects a comma, a semicolon or a Tab from the first line.
// Throws PrepError naming file_name and the line for malformed text or a
// record whose field count differs from the first record's.
CsvTable parse_csv(std::string_view text, const std::string& file_name, char delimiter = 0);

CsvTable read_csv_file(const std::string& path, char delimiter = 0,
                       const ReadProgress& progress = {});

}  // namespace qnet::prep
