// Every saved fuzz input, each a fault once found, runs through its target
// again in the ordinary test builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

using Target = void (*)(const std::uint8_t*, std::size_t);

// Runs the target once for each regular file directly in the folder. A missing folder makes
// directory_iterator throw and so fails the test, while an empty one passes without calling the
// target.
void replay(const std::string& folder, Target target) {
  fs::path root = fs::path(QNET_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / folder;
  for (const auto& entry : fs::directory_iterator(root)) {
    // The .keep file is no fuzz input.
    if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names the input in any test failure reported while its target runs; an abort ends the
    // process without it.
    SCOPED_TRACE(entry.path().string());
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(FuzzRegressions, CommandsReplay) {
  replay("commands", qnet::testing::fuzz_commands);
}
TEST(FuzzRegressions, PatternsReplay) {
  replay("patterns", qnet::testing::fuzz_patterns);
}
TEST(FuzzRegressions, WeightsReplay) {
  replay("weights", qnet::testing::fuzz_weights);
}

}  // namespace
