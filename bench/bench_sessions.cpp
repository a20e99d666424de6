// Whole sessions as whole processes: qnet on its fast path, qnet on the plain
// loops (QNET_ENGINE=reference) and the literal linked-record trainer of
// bench/literal, each running the same command file in a scratch folder.
// Every session's screen output and saved weight files must be the same
// bytes from all three; then the three take turns, round after round, and
// the medians of their times and of the round-by-round ratios are printed.
//
// The sessions: a 3-6-3 network trained for 40,000 passes on 15 patterns
// (a pair of them contradict each other, so the run never ends early), the
// iris and surface examples' data with a few runs and saves, and a
// wine-like set of 13 inputs and 3 classes.
//
// Usage: bench_sessions [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Session {
  std::string name;
  std::string commands;
  // Data files the session reads, by name, and the weight files it saves.
  std::map<std::string, std::string> files;
  std::vector<std::string> saves;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fixed generator, so that every run reads the same patterns.
class Lcg {
 public:
  explicit Lcg(unsigned seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  unsigned state_;
};

// Patterns around one centre per class, in turn by class.
std::string clustered(int inputs, int classes, int count, unsigned seed, double spread) {
  Lcg random(seed);
  std::vector<std::vector<double>> centres(classes, std::vector<double>(inputs));
  for (auto& centre : centres) {
    for (double& x : centre)
      x = random.uniform();
  }
  std::string text;
  char value[32];
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < inputs; ++i) {
      double x = centres[p % classes][i] + (random.uniform() - 0.5) * spread;
      std::snprintf(value, sizeof value, "%.4f%c", x, (i + 1) % 8 == 0 ? '\n' : ' ');
      text += value;
    }
    text.append(" ").append(std::to_string(p % classes + 1)).push_back('\n');
  }
  return text;
}

std::vector<Session> sessions() {
  const fs::path examples = QNET_EXAMPLES_DIR;
  std::vector<Session> all;
  // The last pattern repeats the first with another class.
  std::string small = clustered(3, 3, 14, 7, 0.6);
  small.append(small.substr(0, small.find('\n') - 1)).append("2\n");
  all.push_back({"3-6-3, 40,000 passes",
                 "f p c\nm 3 6 3\nrt small.train\ns 3\nci\nr 20000 4000\nr 20000 4000\n"
                 "sw small.weights\nq\n",
                 {{"small.train", small}},
                 {"small.weights"}});
  all.push_back({"iris, 30 passes",
                 "f p c\nm 4 45 3\nrt iris.train\ntf iris.test\nt 0.4\ns 0\nci 0.5\nr 10 5\n"
                 "sw iris.weights\ne 0.1\nr 20 10\nsw iris.weights\nq\n",
                 {{"iris.train", read_file(examples / "iris.train")},
                  {"iris.test", read_file(examples / "iris.test")}},
                 {"iris.weights"}});
  all.push_back({"surface, 30 passes",
                 "m 2 60 1\nrt surface.train\ntf surface.test\ns 1\nci 0.5\nr 30 5\n"
                 "sw surface.weights\nq\n",
                 {{"surface.train", read_file(examples / "surface.train")},
                  {"surface.test", read_file(examples / "surface.test")}},
                 {"surface.weights"}});
  all.push_back({"wine-like 13-40-3, 100 passes",
                 "f p c\nm 13 40 3\nrt wine.train\ntf wine.test\nt 0.4\ns 2\nci\nr 50 10\n"
                 "sw wine.first\nr 50 10\nsw wine.second\nq\n",
                 {{"wine.train", clustered(13, 3, 120, 11, 0.8)},
                  {"wine.test", clustered(13, 3, 58, 12, 0.8)}},
                 {"wine.first", "wine.second"}});
  return all;
}

struct Program {
  const char* name;
  const char* path;
  bool plain_loops;
};

struct Run {
  double seconds = 0;  // user and system time of the process
  std::string output;
  std::map<std::string, std::string> saved;
};

Run run(const Program& program, const Session& session, const fs::path& folder) {
  for (const std::string& save : session.saves)
    fs::remove(folder / save);
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (program.plain_loops) setenv("QNET_ENGINE", "reference", 1);
    if (!freopen("/dev/null", "r", stdin) || !freopen("screen", "w", stdout)) _exit(126);
    execl(program.path, program.path, "session", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_sessions: %s failed on %s\n", program.name, session.name.c_str());
    std::exit(1);
  }
  Run result;
  result.seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
  result.output = read_file(folder / "screen");
  for (const std::string& save : session.saves)
    result.saved[save] = read_file(folder / save);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Program programs[] = {{"qnet", QNET_BINARY, false},
                              {"qnet, plain loops", QNET_BINARY, true},
                              {"literal", QNET_LITERAL, false}};
  const fs::path scratch =
      fs::temp_directory_path() / ("qnet-sessions-" + std::to_string(getpid()));
  std::printf(
      "CPU seconds (user and system), medians of %d rounds; ratios are medians of the\n"
      "rounds' ratios.\n\n",
      rounds);
  std::printf("%-32s %10s %10s %10s   %12s %12s\n", "session", "qnet", "plain", "literal",
              "qnet/literal", "qnet/plain");
  for (const Session& session : sessions()) {
    const fs::path folder = scratch / session.name.substr(0, session.name.find(','));
    fs::create_directories(folder);
    write_file(folder / "session", session.commands);
    for (const auto& [name, text] : session.files)
      write_file(folder / name, text);
    std::vector<double> times[3];
    std::vector<double> to_literal;
    std::vector<double> to_plain;
    for (int round = 0; round < rounds; ++round) {
      Run runs[3];
      for (int p = 0; p < 3; ++p) {
        runs[p] = run(programs[p], session, folder);
        times[p].push_back(runs[p].seconds);
      }
      for (int p = 1; p < 3; ++p) {
        if (runs[p].output != runs[0].output || runs[p].saved != runs[0].saved) {
          std::fprintf(stderr, "bench_sessions: %s does not print or save what qnet does on %s\n",
                       programs[p].name, session.name.c_str());
          return 1;
        }
      }
      to_literal.push_back(runs[0].seconds / runs[2].seconds);
      to_plain.push_back(runs[0].seconds / runs[1].seconds);
    }
    std::printf("%-32s %10.4f %10.4f %10.4f   %12.2f %12.2f\n", session.name.c_str(),
                median(times[0]), median(times[1]), median(times[2]), median(to_literal),
                median(to_plain));
  }
  fs::remove_all(scratch);
  std::printf("\nThe three printed and saved the same bytes in every session.\n");
  return 0;
}
