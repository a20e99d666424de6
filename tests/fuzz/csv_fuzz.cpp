// qnet-prep's reading of any text as a CSV file, up to the pattern files: it
// either refuses the text with a message or writes patterns, and a scale file
// read back scales the rows to the very same patterns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "prep/dataset.h"
#include "prep/error.h"
#include "prep/files.h"
#include "scales/scale_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qnet;
  using namespace qnet::prep;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CsvTable table = parse_csv(text, "fuzz.csv");
    Dataset first = make_dataset(table, Options{}, "fuzz.csv");
    Split split = split_rows(first, 0.3, 1);
    compute_scales(first.scales, split.training);
    check_pattern_values(first, "fuzz.csv");
    Dataset again = apply_scales(
        table, parse_scale_file(scale_file_text(first.scales), "fuzz.scale"), "fuzz.csv");
    std::vector<const Row*> rows, rows_again;
    for (const Row& row : first.rows)
      rows.push_back(&row);
    for (const Row& row : again.rows)
      rows_again.push_back(&row);
    if (pattern_text(rows, first.scales, {}) != pattern_text(rows_again, again.scales, {})) {
      std::abort();
    }
  } catch (const PrepError&) {
  }
  return 0;
}
