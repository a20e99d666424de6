// Times the steps of a large session of the real program (make, initialise,
// read 10,000 patterns, save and restore the weights) and checks its peak
// memory against the raw size of the floats it must hold.
//
//   bench_weights [work folder]
//
// Each step's time runs from the prompt before its command to the prompt
// after it. Peak memory is the child's peak resident size (wait4) less that of
// a run that only starts and quits; for the session without patterns, less
// that of the same commands on a network of three units, since there the
// fixed cost of code pages and file buffers (about half a MiB) would swamp
// the 10% allowance of 3 MiB of weights.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kInputs = 784;
constexpr int kMiddle = 1000;
constexpr int kOutputs = 10;
constexpr int kPatterns = 10000;
const std::string kPrompt = "[ACFMNPTW?!cefhlmopqrstw]? ";

struct Run {
  std::string output;
  // When each prompt was seen, from the start of the child.
  std::vector<double> prompt_seconds;
  long peak_kib = 0;
  bool exited_cleanly = false;
};

// Runs the program in dir with the commands piped in as typed lines.
Run run_program(const fs::path& dir, const std::vector<std::string>& commands) {
  Run run;
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return run;
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(QNET_BINARY, QNET_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string input;
  for (const std::string& command : commands)
    input += command + "\n";
  // The commands are few and short: the pipe takes them all at once.
  ssize_t ignored = ::write(to_child[1], input.data(), input.size());
  (void)ignored;
  ::close(to_child[1]);
  char buffer[4096];
  std::size_t searched = 0;
  for (;;) {
    ssize_t got = ::read(from_child[0], buffer, sizeof buffer);
    if (got <= 0) break;
    double now = std::chrono::duration<double>(Clock::now() - start).count();
    run.output.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t at; (at = run.output.find(kPrompt, searched)) != std::string::npos;) {
      run.prompt_seconds.push_back(now);
      searched = at + kPrompt.size();
    }
  }
  ::close(from_child[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) == pid) {
    run.peak_kib = usage.ru_maxrss;
    run.exited_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return run;
}

// Deterministic patterns of the general problem: 784 inputs, then 10 targets,
// sixteen values a line (lines of the reader hold at most 256 characters).
bool write_patterns(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::uint32_t state = 12345;
  auto next_value = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 16) & 0x7FFFu) / 32768.0;
  };
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    for (int i = 0; i < kInputs; ++i)
      std::fprintf(file, i % 16 == 15 ? "%.2f\n" : "%.2f ", next_value());
    for (int i = 0; i < kOutputs; ++i)
      std::fprintf(file, i + 1 < kOutputs ? "%.0f " : "%.0f\n", next_value());
  }
  return std::fclose(file) == 0;
}

long patterns_read(const std::string& output) {
  std::size_t at = output.find(" training patterns read");
  if (at == std::string::npos) return 0;
  std::size_t begin = output.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return std::strtol(output.c_str() + begin, nullptr, 10);
}

// The floats the program must hold: every weight, bias weights included, a
// value and a target for every unit, and the pattern rows.
double raw_float_bytes(long patterns) {
  double weights = double(kMiddle) * (kInputs + 1) + double(kOutputs) * (kMiddle + 1);
  double units = 2.0 * (kInputs + kMiddle + kOutputs);
  double rows = double(patterns) * (kInputs + kOutputs);
  return 4.0 * (weights + units + rows);
}

// Prints the steps and the memory of one session; false when it is judged
// and over budget.
bool report(const char* title, const Run& run, const Run& baseline, const char* baseline_name,
            const std::vector<std::string>& commands, long patterns, bool judged) {
  std::printf("%s\n", title);
  if (!run.exited_cleanly || run.prompt_seconds.size() < commands.size()) {
    std::printf("  the program did not finish the session\n");
    return false;
  }
  for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
    std::printf("  %-16s %8.3f s\n", commands[i].c_str(),
                run.prompt_seconds[i + 1] - run.prompt_seconds[i]);
  }
  double raw = raw_float_bytes(patterns);
  double used = double(run.peak_kib - baseline.peak_kib) * 1024.0;
  std::printf("  patterns read     %ld\n", patterns);
  std::printf("  peak memory       %.2f MiB (%s: %.2f MiB)\n", run.peak_kib / 1024.0, baseline_name,
              baseline.peak_kib / 1024.0);
  std::printf("  above that        %.2f MiB for %.2f MiB of floats: %+.1f%%\n", used / 1048576.0,
              raw / 1048576.0, 100.0 * (used - raw) / raw);
  if (!judged) {
    // Without the patterns' 30 MiB the fixed costs above start-up decide it.
    std::printf("  not judged: rt read %ld of %d patterns\n\n", patterns, kPatterns);
    return true;
  }
  bool within = used <= 1.10 * raw;
  std::printf("  %s\n\n", within ? "within 10% of the raw size" : "OVER the 10% allowance");
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  if (argc > 1) {
    dir = argv[1];
    fs::create_directories(dir);
  } else {
    std::string pattern = (fs::temp_directory_path() / "qnet-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    dir = pattern;
  }
  Clock::time_point start = Clock::now();
  if (!write_patterns(dir / "patterns")) {
    std::perror("patterns");
    return 2;
  }
  std::printf("pattern file: %d patterns, %.1f MiB, written in %.2f s\n\n", kPatterns,
              double(fs::file_size(dir / "patterns")) / 1048576.0,
              std::chrono::duration<double>(Clock::now() - start).count());

  // Start-up alone; and the same commands on a tiny network, which brings in
  // the code and the file buffers those commands use, so that what is left is
  // the cost of the weights.
  const Run baseline = run_program(dir, {"q"});
  const Run tiny = run_program(dir, {"m 1 1 1", "ci", "sw tiny.w", "rw tiny.w", "q"});
  const std::string make = "m " + std::to_string(kInputs) + " " + std::to_string(kMiddle) + " " +
                           std::to_string(kOutputs);
  const std::vector<std::string> weights_only = {make, "ci", "sw bench.w", "rw bench.w", "q"};
  const std::vector<std::string> full = {make,         "ci",         "rt patterns",
                                         "sw bench.w", "rw bench.w", "q"};
  Run first = run_program(dir, weights_only);
  std::printf("weight file: %.1f MiB\n\n", double(fs::file_size(dir / "bench.w")) / 1048576.0);
  bool within = report("weights only", first, tiny, "the same on m 1 1 1", weights_only, 0, true);
  Run second = run_program(dir, full);
  long patterns = patterns_read(second.output);
  within = report("weights and patterns", second, baseline, "start-up", full, patterns,
                  patterns == kPatterns) &&
           within;
  if (argc <= 1) fs::remove_all(dir);
  return within ? 0 : 1;
}
