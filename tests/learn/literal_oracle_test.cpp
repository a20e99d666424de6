// A third engine: the literal linked-record trainer of bench/literal, written
// apart from both of qnet's, runs the same sessions as the real program on
// either engine, and the screens and saved weight files must be the same
// bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/disk_files.h"
#include "support/program_folder.h"

#ifndef QNET_BINARY
#define QNET_BINARY "qnet"
#endif

namespace qnet::testing {
namespace {

struct OracleSession {
  const char* name;
  const char* commands;
  // Files copied from examples/ into the folder.
  std::vector<std::string> examples;
  std::vector<std::string> saves;
};

// Patterns around one centre per class, in turn by class, with two
// contradicting patterns so that a run never ends early.
std::string clustered(int inputs, int classes, int count) {
  unsigned state = 7;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  std::vector<std::vector<double>> centres(classes, std::vector<double>(inputs));
  for (auto& centre : centres) {
    for (double& x : centre)
      x = uniform();
  }
  std::string text;
  char value[32];
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < inputs; ++i) {
      std::snprintf(value, sizeof value, "%.4f ", centres[p % classes][i] + uniform() - 0.5);
      text += value;
    }
    text += std::to_string(p % classes + 1) + "\n";
  }
  return text + text.substr(0, text.find('\n') - 1) + "2\n";
}

const OracleSession kSessions[] = {
    {"small classes",
     "f p c\nm 3 6 3\nrt small.train\ns 3\nci\nr 300 100\nsw small.weights\nq\n",
     {},
     {"small.weights"}},
    {"iris",
     "f p c\nm 4 45 3\nrt iris.train\ntf iris.test\nt 0.4\ns 0\nci 0.5\nr 10 5\n"
     "sw first.weights\ne 0.1\nr 10 5\nsw second.weights\nq\n",
     {"iris.train", "iris.test"},
     {"first.weights", "second.weights"}},
    {"surface",
     "m 2 60 1\nrt surface.train\ns 1\nci 0.5\nr 8 4\nsw surface.weights\nq\n",
     {"surface.train"},
     {"surface.weights"}},
    // Large enough for the fast path's bounded search.
    {"digits",
     "f p c\nm 64 100 10\nrt digits.train\ntf digits.test\nt 0.4\ns 1\nci 0.25\nr 2 1\n"
     "sw digits.weights\nq\n",
     {"digits.train", "digits.test"},
     {"digits.weights"}},
};

class LiteralOracle : public ProgramFolder, public ::testing::WithParamInterface<OracleSession> {};

TEST_P(LiteralOracle, AllThreeEnginesGiveTheSameBytes) {
  const OracleSession& session = GetParam();
  write_disk_file(folder_ / "session", session.commands);
  write_disk_file(folder_ / "small.train", clustered(3, 3, 14));
  for (const std::string& name : session.examples)
    write_disk_file(folder_ / name,
                    read_disk_file(std::filesystem::path(QNET_SOURCE_DIR) / "examples" / name));
  struct Engine {
    const char* name;
    std::string line;
  };
  // The literal trainer never frees its records: no leak report for it.
  const Engine engines[] = {
      {"literal", "ASAN_OPTIONS=detect_leaks=0 '" QNET_LITERAL "' session"},
      {"fast path", "'" QNET_BINARY "' session"},
      {"plain loops", "QNET_ENGINE=reference '" QNET_BINARY "' session"},
  };
  std::string screen;
  std::map<std::string, std::string> saved;
  for (const Engine& engine : engines) {
    SCOPED_TRACE(engine.name);
    for (const std::string& save : session.saves)
      std::filesystem::remove(folder_ / save);
    const Outcome outcome = shell(engine.line);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    std::map<std::string, std::string> files;
    for (const std::string& save : session.saves)
      files[save] = read_disk_file(folder_ / save);
    if (screen.empty()) {
      EXPECT_NE(outcome.out.find("running . . ."), std::string::npos) << outcome.out;
      screen = outcome.out;
      saved = files;
      for (const auto& [name, text] : saved)
        EXPECT_FALSE(text.empty()) << name;
      continue;
    }
    EXPECT_EQ(outcome.out, screen);
    EXPECT_EQ(files, saved);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, LiteralOracle, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return as_test_name(info.param.name); });

}  // namespace
}  // namespace qnet::testing
