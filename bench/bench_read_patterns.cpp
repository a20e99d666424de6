// Reading a large pattern file, as whole processes: qnet's rt, and qnet-plot
// drawing a network's prototypes over the same file. The file holds 64
// inputs and a class number a pattern, values of six digits or fewer, as
// qnet-prep writes them. Each figure is the median of the rounds; a session
// that only makes the network gives the time that is not reading.
//
// Usage: bench_read_patterns [rounds] [patterns]   (5, 20000)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInputs = 64;
constexpr int kClasses = 10;

// Patterns of roughly normal values (a sum of uniform ones), written with
// %.6g over lines of at most 78 characters, then the class.
void write_patterns(const fs::path& path, int patterns) {
  qnet::bench::Lcg random(5);
  std::string text;
  for (int p = 0; p < patterns; ++p) {
    std::size_t line_start = text.size();
    auto add = [&](const std::string& value, std::size_t gap) {
      if (text.size() > line_start && text.size() - line_start + gap + value.size() > 78) {
        text += '\n';
        line_start = text.size();
      } else if (text.size() > line_start) {
        text.append(gap, ' ');
      }
      text += value;
    };
    for (int i = 0; i < kInputs; ++i) {
      double sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += random.uniform();
      char value[32];
      std::snprintf(value, sizeof value, "%.6g", (sum - 2.0) * 1.7);
      add(value, 1);
    }
    add(std::to_string(p % kClasses + 1), 3);
    text += '\n';
  }
  std::ofstream(path, std::ios::binary) << text;
}

using qnet::bench::read_file;
using qnet::bench::run_process;

[[noreturn]] void fail(const fs::path& folder, const std::string& what) {
  std::fprintf(stderr, "bench_read_patterns: %s (the files are kept in %s)\n", what.c_str(),
               folder.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int patterns = argc > 2 ? std::max(10, std::atoi(argv[2])) : 20000;
  const fs::path folder =
      fs::temp_directory_path() / ("qnet-bench-read-patterns-" + std::to_string(getpid()));
  fs::create_directories(folder);

  write_patterns(folder / "big.pat", patterns);
  const double megabytes = static_cast<double>(fs::file_size(folder / "big.pat")) / 1e6;
  std::printf("%d patterns of %d inputs and a class: %.1f MB\n", patterns, kInputs, megabytes);
  const std::string make = "f p c\nm 64 40 10\n";
  std::ofstream(folder / "weights.cmd") << make << "rt big.pat\nsw big.weights\nq\n";
  std::ofstream(folder / "read.cmd") << make << "rt big.pat\nq\n";
  std::ofstream(folder / "make.cmd") << make << "q\n";

  if (run_process(folder, {QNET_BINARY, "weights.cmd"}).status != 0)
    fail(folder, "qnet could not save");
  const std::vector<std::string> rt = {QNET_BINARY, "read.cmd"};
  const std::vector<std::string> make_only = {QNET_BINARY, "make.cmd"};
  const std::vector<std::string> plot = {
      QNET_PLOT_BINARY, "prototypes", "big.weights", "--patterns", "big.pat", "-o", "big.svg"};
  const std::vector<std::string> plot_alone = {QNET_PLOT_BINARY, "prototypes", "big.weights", "-o",
                                               "alone.svg"};
  if (run_process(folder, rt).status != 0 ||
      read_file(folder / "out.txt").find(std::to_string(patterns) + " training patterns read") ==
          std::string::npos) {
    fail(folder, "rt did not read every pattern");
  }
  if (run_process(folder, plot).status != 0) fail(folder, "qnet-plot failed on the patterns");

  std::vector<double> reading, making, plotting, plotting_alone;
  for (int round = 0; round < rounds; ++round) {
    reading.push_back(run_process(folder, rt).seconds);
    making.push_back(run_process(folder, make_only).seconds);
    plotting.push_back(run_process(folder, plot).seconds);
    plotting_alone.push_back(run_process(folder, plot_alone).seconds);
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double rt_seconds = median(reading) - median(making);
  const double plot_seconds = median(plotting) - median(plotting_alone);
  std::printf("%-36s %10s %12s\n", "median of rounds", "seconds", "MB/s read");
  std::printf("%-36s %10.3f\n", "qnet: make, rt, quit", median(reading));
  std::printf("%-36s %10.3f %12.1f\n", "  of which rt", rt_seconds, megabytes / rt_seconds);
  std::printf("%-36s %10.3f\n", "qnet-plot prototypes --patterns", median(plotting));
  std::printf("%-36s %10.3f %12.1f\n", "  beyond the picture without them", plot_seconds,
              megabytes / plot_seconds);
  fs::remove_all(folder);
  return 0;
}
