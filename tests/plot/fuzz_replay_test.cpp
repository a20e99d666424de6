// Every input that once made qnet-plot's fuzz target fail runs through it
// again in the ordinary test builds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/plot_target.h"
#include "plot/programs.h"

namespace qnet::plot {
namespace {

TEST(FuzzRegressions, PlotReplay) {
  const std::filesystem::path root =
      std::filesystem::path(QNET_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / "plot";
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = testing::read_file(entry.path());
    qnet::plot::testing::fuzz_plot(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
  }
}

}  // namespace
}  // namespace qnet::plot
