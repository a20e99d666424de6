// A CSV file given to qnet as its command file gets one line on standard
// error that names qnet-prep; the session itself, and all it prints, is what
// it would be without the hint.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace qnet::testing {
namespace {

using CsvHint = ProgramFolder;

const std::string kFlowers =
    "sepal length (cm),sepal width (cm),petal length (cm),petal width (cm),species\n"
    "5.1,3.5,1.4,0.2,setosa\n"
    "7.0,3.2,4.7,1.4,versicolor\n";

std::string hint(const std::string& name) {
  return "qnet: " + name + " looks like a CSV file, not a command file: qnet-prep " + name +
         " makes pattern files and a command file from it\n";
}

TEST_F(CsvHint, ACsvFileAsTheCommandFileGetsOneHint) {
  struct Case {
    const char* what;
    std::string name;
    std::string text;
    bool hinted;
  };
  const Case cases[] = {
      {"a CSV file", "iris.csv", kFlowers, true},
      {"commands in a file named .csv", "Session.CSV", "m 2 3 1\nq\n", true},
      {"a CSV header under another name", "flowers", kFlowers, true},
      {"semicolons", "semi", "a;b;c\n1;2;3\n", true},
      {"a name that needs quoting", "my data.csv", kFlowers, true},
      {"commands", "session", "m 2 3 1\nq\n", false},
      {"commas in a comment", "notes", "* sizes: 2, 3, 1\nm 2 3 1\n", false},
      {"commas after a command's comment", "tail", "m 2 3 1 * inputs, middle, outputs\n", false},
      {"commas in a shell command", "shell", "! echo a,b,c\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_disk_file(folder_ / c.name, c.text);
    write_disk_file(folder_ / "text", c.text);
    const std::string quoted = c.name.find(' ') == std::string::npos ? c.name : "'" + c.name + "'";
    for (const std::string mode : {"--batch ", ""}) {
      SCOPED_TRACE(mode);
      // The same commands from a FIFO, which is never looked at before it is
      // read: the session as it is without a hint.
      std::filesystem::remove(folder_ / "fifo");
      ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
      Outcome plain = shell("cat text > fifo & '" QNET_BINARY "' " + mode + "fifo");
      Outcome outcome = shell("'" QNET_BINARY "' " + mode + "'" + c.name + "'");
      EXPECT_EQ(outcome.errors, c.hinted ? hint(quoted) : "");
      EXPECT_EQ(outcome.out, plain.out);
      EXPECT_EQ(outcome.status, plain.status);
    }
  }
}

}  // namespace
}  // namespace qnet::testing
