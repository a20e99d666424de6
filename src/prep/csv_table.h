// A CSV file read as RFC 4180 text: the fields of every record, the physical
// line each record starts on, and the header line when there is one.
#pragma once

#include <string>
#include <vector>

namespace qnet::prep {

struct CsvRecord {
  int line = 0;  // the physical line (from 1) on which the record starts
  std::vector<std::string> fields;
};

struct CsvTable {
  char delimiter = ',';
  bool has_header = false;
  std::vector<std::string> header;  // empty without a header line
  std::vector<CsvRecord> records;   // the data records, header excluded
};

// delimiter 0 detects a comma, a semicolon or a Tab from the first line.
// Throws PrepError naming file_name and the line for malformed text or a
// record whose field count differs from the first record's.
CsvTable parse_csv(const std::string& text, const std::string& file_name, char delimiter = 0);

CsvTable read_csv_file(const std::string& path, char delimiter = 0);

}  // namespace qnet::prep
