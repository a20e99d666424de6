// Runs the real program on each case file in cases/: the files it starts with,
// its arguments and standard input, and the exact output and files it must
// leave. A case file is a list of sections, each opened by a line
//   --- args | --- stdin | --- stdout | --- stderr | --- status
//   --- file NAME | --- expect-file NAME
// whose text runs to the next such line; "noeol" after the header drops the
// final line feed. Without a status section the program must exit with 0,
// without a stderr section write nothing there. @QNET_VERSION@ in the expected
// output stands for the version the program was built with.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/disk_files.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string args;
  std::string input;
  std::string expected_output;
  bool has_expected_output = false;
  std::string expected_errors;
  std::string status = "0";
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> expected_files;
};

using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

Case parse_case(const std::string& text) {
  Case result;
  std::string* section = nullptr;
  bool drop_final_newline = false;
  auto close_section = [&] {
    if (section != nullptr && drop_final_newline && !section->empty() && section->back() == '\n') {
      section->pop_back();
    }
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("--- ", 0) == 0) {
      close_section();
      std::istringstream header(line.substr(4));
      std::string kind, name, flag;
      header >> kind;
      if (kind == "file" || kind == "expect-file") header >> name;
      header >> flag;
      drop_final_newline = flag == "noeol";
      if (kind == "args") {
        section = &result.args;
      } else if (kind == "stdin") {
        section = &result.input;
      } else if (kind == "stdout") {
        section = &result.expected_output;
        result.has_expected_output = true;
      } else if (kind == "stderr") {
        section = &result.expected_errors;
      } else if (kind == "status") {
        result.status.clear();
        section = &result.status;
      } else if (kind == "file") {
        section = &result.files[name];
      } else if (kind == "expect-file") {
        section = &result.expected_files[name];
      } else {
        ADD_FAILURE() << "unknown section: " << line;
        section = nullptr;
      }
      continue;
    }
    if (section != nullptr) section->append(line).append("\n");
  }
  close_section();
  for (std::string* text : {&result.args, &result.status}) {
    while (!text->empty() && text->back() == '\n')
      text->pop_back();
  }
  for (std::string* text : {&result.expected_output, &result.expected_errors}) {
    const std::string version = "@QNET_VERSION@";
    for (std::size_t at; (at = text->find(version)) != std::string::npos;)
      text->replace(at, version.size(), QNET_VERSION);
  }
  return result;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(QNET_E2E_DIR) / "cases")) {
    if (entry.path().extension() == ".case") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, OutputAndFilesAreExact) {
  fs::path case_file = fs::path(QNET_E2E_DIR) / "cases" / (GetParam() + ".case");
  Case test_case = parse_case(read_disk_file(case_file));
  fs::path work =
      fs::temp_directory_path() / ("qnet-e2e-" + GetParam() + "-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& [name, text] : test_case.files)
    write_disk_file(work / name, text);
  write_disk_file(work / ".stdin", test_case.input);
  std::string command = "cd '" + work.string() + "' && '" + QNET_BINARY + "' " + test_case.args +
                        " < .stdin > .stdout 2> .stderr";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(std::to_string(WEXITSTATUS(status)), test_case.status) << "exit status";
  if (test_case.has_expected_output) {
    EXPECT_EQ(read_disk_file(work / ".stdout"), test_case.expected_output);
  }
  for (const auto& [name, text] : test_case.expected_files) {
    EXPECT_TRUE(fs::exists(work / name)) << name;
    EXPECT_EQ(read_disk_file(work / name), text) << "file " << name;
  }
  EXPECT_EQ(read_disk_file(work / ".stderr"), test_case.expected_errors) << "standard error";
  if (!::testing::Test::HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return qnet::testing::as_test_name(info.param); });

}  // namespace
