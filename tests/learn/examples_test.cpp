// The golden cases of the examples hold copies of the examples' files; the
// copies must not drift from the files in examples/.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/disk_files.h"

namespace qnet::testing {
namespace {

namespace fs = std::filesystem;

// The "--- file NAME" sections of a case, by name.
std::map<std::string, std::string> copied_files(const std::string& case_text) {
  std::map<std::string, std::string> files;
  std::string* section = nullptr;
  std::istringstream lines(case_text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("--- ", 0) == 0) {
      section = line.rfind("--- file ", 0) == 0 ? &files[line.substr(9)] : nullptr;
    } else if (section != nullptr) {
      section->append(line).append("\n");
    }
  }
  return files;
}

TEST(Examples, EveryCommandFileHasAGoldenCaseWithExactCopies) {
  const fs::path examples = fs::path(QNET_SOURCE_DIR) / "examples";
  const fs::path cases = fs::path(QNET_E2E_DIR) / "cases";
  ASSERT_TRUE(fs::exists(examples / "xor")) << examples;
  for (const auto& entry : fs::directory_iterator(examples)) {
    // The command files are the files without an extension.
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.path().has_extension() || name[0] == '.') continue;
    const fs::path case_file = cases / ("example_" + name + ".case");
    ASSERT_TRUE(fs::exists(case_file)) << "no golden case for the example " << name;
    std::map<std::string, std::string> copies = copied_files(read_disk_file(case_file));
    ASSERT_EQ(copies.count(name), 1u) << case_file;
    for (const auto& [file, text] : copies) {
      EXPECT_EQ(text, read_disk_file(examples / file)) << file << " in " << case_file;
    }
  }
}

}  // namespace
}  // namespace qnet::testing
