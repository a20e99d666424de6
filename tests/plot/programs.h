// Running real programs from the tests of qnet-plot: qnet and qnet-plot as
// built, and the XML checker and SVG renderer when the machine has them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qnet::plot::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own for one test, removed afterwards unless the test failed.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("qnet-plot-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line in `folder`, standard input from `input`.
inline Ran run_in(const fs::path& folder, const std::string& command,
                  const std::string& input = "") {
  write_file(folder / ".stdin", input);
  const std::string line =
      "cd '" + folder.string() + "' && " + command + " < .stdin > .stdout 2> .stderr";
  const int status = std::system(line.c_str());
  Ran ran;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = read_file(folder / ".stdout");
  ran.err = read_file(folder / ".stderr");
  return ran;
}

inline std::string plot_program() {
  return std::string("'") + QNET_PLOT_BINARY + "'";
}

inline std::string qnet_program() {
  return std::string("'") + QNET_BINARY + "'";
}

#ifdef QNET_PREP_BINARY
inline std::string prep_program() {
  return std::string("'") + QNET_PREP_BINARY + "'";
}
#endif

inline fs::path examples_folder() {
  return fs::path(QNET_SOURCE_DIR) / "examples";
}

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace qnet::plot::testing
