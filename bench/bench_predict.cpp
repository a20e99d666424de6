// qnet-predict as a whole process on 100,000 new rows of 64 inputs against a
// network of 1,000 prototypes (64-1000-10), on one core and on all, beside
// qnet's own evaluation of the same rows (qnet-prep --apply, then tf and t0):
// rows per second and peak memory. The answers on one core and on all must be
// the same bytes, and the report's "right by the largest output" must be the
// percentage of qnet's "(MAX)" line. Peak memory is also taken on a tenth of
// the rows: streamed, it must not grow with their number.
//
// Usage: bench_predict [rounds] [rows]   (3, 100000)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInputs = 64;
constexpr int kClasses = 10;
constexpr int kTrainingRows = 10000;
// Evaluations in one session, for the time of one alone.
constexpr int kRepeats = 20;

using qnet::bench::Lcg;
using qnet::bench::read_file;

// Rows scattered around one centre per class, far enough apart for most of
// them to be told apart but not all, with the class label last.
void write_rows(const fs::path& path, int rows, unsigned seed) {
  Lcg centres_random(7);
  std::vector<std::vector<double>> centres(kClasses, std::vector<double>(kInputs));
  for (auto& centre : centres)
    for (double& value : centre)
      value = 10.0 * centres_random.uniform();
  Lcg random(seed);
  std::FILE* out = std::fopen(path.c_str(), "w");
  for (int i = 0; i < kInputs; ++i)
    std::fprintf(out, "x%d,", i + 1);
  std::fprintf(out, "class\n");
  for (int r = 0; r < rows; ++r) {
    const int label = r % kClasses;
    for (int i = 0; i < kInputs; ++i)
      std::fprintf(out, "%.3f,", centres[label][i] + 25.0 * (random.uniform() - 0.5));
    std::fprintf(out, "c%d\n", label);
  }
  std::fclose(out);
}

using Run = qnet::bench::ProcessRun;

// Pinned to one core with one evaluation thread.
void one_core_only() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
  setenv("QNET_THREADS", "1", 1);
}

// One whole process in the folder, its standard output and error into files.
Run run(const fs::path& folder, const std::vector<std::string>& command, bool one_core,
        const std::string& input = "/dev/null") {
  return qnet::bench::run_process(folder, command, input, one_core ? one_core_only : nullptr);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_predict: %s (the files are kept)\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int rows = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100000;
  const fs::path folder =
      fs::temp_directory_path() / ("qnet-bench-predict-" + std::to_string(getpid()));
  fs::create_directories(folder);

  std::printf("making %d training rows and %d new rows of %d inputs...\n", kTrainingRows, rows,
              kInputs);
  write_rows(folder / "train.csv", kTrainingRows, 1);
  write_rows(folder / "new.csv", rows, 2);
  write_rows(folder / "tenth.csv", rows / 10, 2);
  if (run(folder, {QNET_PREP_BINARY, "--test", "0", "train.csv"}, false).status != 0)
    fail("qnet-prep failed on train.csv");
  {
    std::ofstream commands(folder / "train.cmd");
    commands << "f p c\nf x 0\nm 64 1000 10\nrt train.train\ns 1\nci 0.25\ne 0.5 0.5\nr 2 2\n"
             << "e 0.1 0.05\nr 2 2\nsw train.weights\nq\n";
  }
  std::printf("training a 64-1000-10 network for 4 passes...\n");
  if (run(folder, {QNET_BINARY, "train.cmd"}, false).status != 0) fail("qnet could not train");
  if (run(folder, {QNET_PREP_BINARY, "--apply", "train.scale", "--out", "new", "new.csv"}, false)
          .status != 0) {
    fail("qnet-prep --apply failed");
  }
  {
    std::ofstream commands(folder / "evaluate.cmd");
    commands << "f p c\nf x 0\nm 64 1000 10\nrw train.weights\ntf new.pat\nt0\nq\n";
    std::ofstream repeated(folder / "evaluate_many.cmd");
    repeated << "f p c\nf x 0\nm 64 1000 10\nrw train.weights\ntf new.pat\n";
    for (int i = 0; i < kRepeats; ++i)
      repeated << "t0\n";
    repeated << "q\n";
    std::ofstream reading(folder / "read.cmd");
    reading << "f p c\nf x 0\nm 64 1000 10\nrw train.weights\ntf new.pat\nq\n";
  }

  const std::vector<std::string> predict = {QNET_PREDICT_BINARY, "train.weights", "new.csv"};
  const std::vector<std::string> evaluate = {QNET_BINARY, "evaluate.cmd"};
  const std::vector<std::string> evaluate_many = {QNET_BINARY, "evaluate_many.cmd"};
  const std::vector<std::string> read_only = {QNET_BINARY, "read.cmd"};

  // The answers and reports that the figures stand for.
  std::string answers[2], report;
  for (int core = 0; core < 2; ++core) {
    Run once = run(folder, predict, core == 0);
    if (once.status != 0) fail("qnet-predict failed: " + read_file(folder / "errors.txt"));
    answers[core] = read_file(folder / "out.txt");
    report = read_file(folder / "errors.txt");
  }
  if (answers[0] != answers[1]) fail("the answers on one core and on all differ");
  run(folder, evaluate, false);
  std::smatch maximum, right;
  const std::string listing = read_file(folder / "out.txt");
  if (!std::regex_search(listing, maximum, std::regex(R"(\(MAX\) +([0-9.]+) %)")) ||
      !std::regex_search(report, right,
                         std::regex(R"(right by the largest output: ([0-9.]+) %)")) ||
      maximum[1] != right[1]) {
    fail("qnet-predict's report is not qnet's (MAX) line");
  }
  std::printf("both right by the largest output: %s %%\n\n", right[1].str().c_str());

  std::printf("%-34s %10s %12s %12s %10s\n", "", "seconds", "rows/s", "peak MiB", "cpu s");
  for (int core = 0; core < 2; ++core) {
    const bool one = core == 0;
    std::vector<double> predicting, evaluating, evaluating_many, reading, predict_cpu, evaluate_cpu;
    long predict_peak = 0, evaluate_peak = 0, tenth_peak = 0;
    for (int round = 0; round < rounds; ++round) {
      Run p = run(folder, predict, one);
      Run e = run(folder, evaluate, one);
      Run r = run(folder, read_only, one);
      evaluating_many.push_back(run(folder, evaluate_many, one).seconds);
      predicting.push_back(p.seconds);
      predict_cpu.push_back(p.cpu_seconds);
      evaluate_cpu.push_back(e.cpu_seconds);
      evaluating.push_back(e.seconds);
      reading.push_back(r.seconds);
      predict_peak = std::max(predict_peak, p.peak_kib);
      evaluate_peak = std::max(evaluate_peak, e.peak_kib);
    }
    tenth_peak = run(folder, {QNET_PREDICT_BINARY, "train.weights", "tenth.csv"}, one).peak_kib;
    const double p = median(predicting), e = median(evaluating), r = median(reading);
    // Many evaluations after one reading, less the reading alone.
    const double t0 = (median(evaluating_many) - r) / kRepeats;
    const char* where = one ? "one core" : "all cores";
    std::printf("%-34s %10.3f %12.0f %12.1f %10.3f\n",
                (std::string("qnet-predict, ") + where).c_str(), p, rows / p, predict_peak / 1024.0,
                median(predict_cpu));
    std::printf("%-34s %10.3f %12.0f %12.1f %10.3f\n",
                (std::string("qnet tf + t0 (whole), ") + where).c_str(), e, rows / e,
                evaluate_peak / 1024.0, median(evaluate_cpu));
    std::printf("%-34s %10.3f %12.0f\n", (std::string("qnet t0 alone, ") + where).c_str(), t0,
                rows / t0);
    std::printf("%-34s %10s %12s %12.1f\n",
                (std::string("qnet-predict, a tenth, ") + where).c_str(), "", "",
                tenth_peak / 1024.0);
    std::printf("qnet-predict / qnet whole: %.2f\n\n", p / e);
  }
  fs::remove_all(folder);
  return 0;
}
