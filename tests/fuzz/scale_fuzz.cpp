// qnet-prep --apply on any bytes as the scale file: the bytes up to the first
// NUL are the scale file, the rest the CSV rows it scales (a small table of
// three columns without them). Either is refused with a message, or the rows
// become patterns; and a scale file that was read writes itself back to a
// file that reads the same.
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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string scale_text = bytes.substr(0, nul);
  const std::string csv_text =
      nul == std::string::npos ? "a,b,class\n1,2,p\n3,x,q\n" : bytes.substr(nul + 1);
  try {
    Scales scales = parse_scale_file(scale_text, "fuzz.scale");
    const std::string written = scale_file_text(scales);
    if (scale_file_text(parse_scale_file(written, "again.scale")) != written) std::abort();
    Dataset data = apply_scales(parse_csv(csv_text, "fuzz.csv"), scales, "fuzz.csv");
    check_pattern_values(data, "fuzz.csv");
    std::vector<const Row*> rows;
    for (const Row& row : data.rows)
      rows.push_back(&row);
    pattern_text(rows, data.scales, {});
  } catch (const PrepError&) {
  } catch (const ScaleFileError&) {
  }
  return 0;
}
