// Where qnet-plot -o writes: as qnet saves its weights, through links, into
// devices and FIFOs in place, never leaving a torn picture or removing what
// the name led to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "plot/programs.h"

namespace qnet::plot {
namespace {

using testing::plot_program;
using testing::Ran;
using testing::read_file;
using testing::run_in;
using testing::Scratch;
using testing::write_file;

namespace fs = std::filesystem;

constexpr const char* kRun = "    1      0.00 % 0.51041   \n    2     50.00 % 0.40000   \n";

// The whole command line in a child shell, so that the harness's redirections
// apply to all of it.
std::string in_subshell(const std::string& command) {
  std::string line = "(";
  line += command;
  line += ")";
  return line;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(Output, ThePictureReplacesTheOldOneOnlyWhenWhole) {
  Scratch scratch("replace");
  write_file(scratch / "run.txt", kRun);
  const std::string picture = run_in(scratch.path(), plot_program() + " curve run.txt").out;
  ASSERT_NE(picture.find("</svg>"), std::string::npos);
  const struct {
    const char* name;
    const char* shell;  // run before qnet-plot, in a child shell
    const char* err;    // empty: written
  } kCases[] = {
      {"plain", "", ""},
      // A size limit is a failed write, not a death by SIGXFSZ.
      {"limited", "ulimit -f 1;", "qnet-plot: old.svg: cannot write (File too large)\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    write_file(scratch / "old.svg", "old picture\n");
    ::chmod((scratch / "old.svg").c_str(), 0600);
    Ran ran = run_in(scratch.path(),
                     in_subshell(test.shell + plot_program() + " curve run.txt -o old.svg"));
    const bool written = *test.err == '\0';
    EXPECT_EQ(ran.status, written ? 0 : 1);
    EXPECT_EQ(ran.err, test.err);
    EXPECT_EQ(read_file(scratch / "old.svg"), written ? picture : "old picture\n");
    EXPECT_EQ(fs::status(scratch / "old.svg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // run.txt, old.svg and the harness's three files: no temporary.
    EXPECT_EQ(entries(scratch.path()), 5u);
  }
}

TEST(Output, ALinkIsFollowedAndADeviceOrAFifoIsWrittenInPlace) {
  Scratch scratch("through");
  write_file(scratch / "run.txt", kRun);
  const std::string picture = run_in(scratch.path(), plot_program() + " curve run.txt").out;

  fs::create_directory(scratch / "pictures");
  write_file(scratch / "pictures/curve.svg", "old\n");
  fs::create_symlink("pictures/curve.svg", scratch / "link.svg");
  Ran ran = run_in(scratch.path(), plot_program() + " curve run.txt -o link.svg");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(fs::is_symlink(scratch / "link.svg"));
  EXPECT_EQ(read_file(scratch / "pictures/curve.svg"), picture);

  // /dev/stdout into a pipe: the picture goes down the pipe.
  ran = run_in(scratch.path(), in_subshell(plot_program() + " curve run.txt -o /dev/stdout | cat"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, picture);

  ran = run_in(scratch.path(), plot_program() + " curve run.txt -o /dev/null");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A failed write leaves what the name led to: a link to a full device.
  fs::create_symlink("/dev/full", scratch / "full-link");
  ran = run_in(scratch.path(), plot_program() + " curve run.txt -o full-link");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "qnet-plot: full-link: cannot write (No space left on device)\n");
  EXPECT_TRUE(fs::is_symlink(scratch / "full-link"));

  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  ran = run_in(scratch.path(), in_subshell("cat fifo > from-fifo & " + plot_program() +
                                           " curve run.txt -o fifo; wait"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_file(scratch / "from-fifo"), picture);
  EXPECT_TRUE(fs::is_fifo(scratch / "fifo"));

  // Device nodes of our own, where this user may make them: they stay devices,
  // a full one as well.
  const struct {
    const char* name;
    unsigned minor;  // of the memory devices: 3 null, 7 full
    int status;
  } kDevices[] = {{"null-device", 3, 0}, {"full-device", 7, 1}};
  for (const auto& test : kDevices) {
    SCOPED_TRACE(test.name);
    const fs::path device = scratch / test.name;
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, test.minor)) != 0) {
      std::cout << "no device made here, so none checked\n";
      break;
    }
    ran = run_in(scratch.path(), plot_program() + " curve run.txt -o " + test.name);
    EXPECT_EQ(ran.status, test.status) << ran.err;
    EXPECT_TRUE(fs::is_character_file(device));
  }
}

TEST(Output, AMessageShowsControlCharactersInANameAsQuestionMarks) {
  Scratch scratch("control");
  Ran ran = run_in(scratch.path(), plot_program() + " curve \"$(printf 'a\\033[2J\\nb')\"");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "qnet-plot: a?[2J?b: cannot open (No such file or directory)\n");
}

TEST(Output, OutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than a small limit leaves";
#endif
  Scratch scratch("memory");
  std::string transcript;
  for (int pass = 1; pass <= 300000; ++pass)
    transcript += "    1      0.00 % 0.51041   \n";
  write_file(scratch / "long.txt", transcript);
  Ran ran = run_in(scratch.path(), in_subshell("ulimit -v 40000; " + plot_program() +
                                               " curve long.txt -o long.svg"));
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "qnet-plot: out of memory\n");
  EXPECT_FALSE(fs::exists(scratch / "long.svg"));
}

TEST(Output, AFullStandardOutputIsAFailure) {
  Scratch scratch("full");
  write_file(scratch / "run.txt", kRun);
  for (const char* args : {"--help", "--version", "curve run.txt"}) {
    SCOPED_TRACE(args);
    Ran ran = run_in(scratch.path(), in_subshell(plot_program() + " " + args + " > /dev/full"));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err.rfind("qnet-plot: standard output: cannot write (", 0), 0u) << ran.err;
  }
}

}  // namespace
}  // namespace qnet::plot
