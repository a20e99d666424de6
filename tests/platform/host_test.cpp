// Files on the real file system: what can be opened, and a replacing output
// that never leaves a damaged or half-written target.
#include "platform/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/signals.h"

namespace qnet {
namespace {

namespace fs = std::filesystem;

class PosixHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("qnet-host-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    empty_folder();
  }
  void empty_folder() {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Nothing but the named files: no temporary is left behind.
  std::size_t file_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  // Saves text through a replacing output; false when it is refused or fails.
  bool save(const std::string& name, const std::string& text) {
    auto output = host_.create_output(path(name), true);
    return output != nullptr && output->write(text) && output->commit();
  }
  struct stat status_of(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(::lstat(path(name).c_str(), &info), 0) << name;
    return info;
  }

  PosixHost host_;
  fs::path folder_;
};

// The raw wait status of a child that runs body and exits with its result.
int in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  // Not a status of success; and waitpid(-1) would reap any child at all.
  int status = -1;
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return status;
  }
  ::waitpid(pid, &status, 0);
  return status;
}

// A uid that owns nothing here.
constexpr uid_t kNobody = 65534;
// A child's exit status that says it could not become kNobody.
constexpr int kCannotSwitch = 77;

int as_nobody(const std::function<bool()>& body) {
  return in_child([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return kCannotSwitch;
    return body() ? 0 : 1;
  });
}

TEST_F(PosixHostTest, OpensOnlyReadableFiles) {
  write("cmd", "m 2\n");
  fs::create_directory(path("folder"));
  EXPECT_EQ(host_.open_input(path("missing")), nullptr);
  EXPECT_EQ(host_.open_input(path("folder")), nullptr);
  EXPECT_EQ(host_.open_input(""), nullptr);
  auto file = host_.open_input(path("cmd"));
  ASSERT_NE(file, nullptr);
  char buffer[16];
  EXPECT_EQ(file->read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "m 2\n");
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0u);
}

TEST_F(PosixHostTest, AReplacingOutputTakesTheNameOnlyAtCommit) {
  write("weights", "old\n");
  auto output = host_.create_output(path("weights"), true);
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->write("new\n"));
  EXPECT_TRUE(output->flush());
  EXPECT_EQ(read("weights"), "old\n");
  EXPECT_TRUE(output->commit());
  EXPECT_EQ(read("weights"), "new\n");
  EXPECT_EQ(file_count(), 1u);
}

TEST_F(PosixHostTest, AReplacingOutputDroppedBeforeCommitLeavesTheOldFile) {
  write("weights", "old\n");
  {
    auto output = host_.create_output(path("weights"), true);
    ASSERT_NE(output, nullptr);
    output->write(std::string(1 << 17, 'x'));
  }
  EXPECT_EQ(read("weights"), "old\n");
  EXPECT_EQ(file_count(), 1u);
}

TEST_F(PosixHostTest, ANameWithANulNamesNoFile) {
  write("a", "keep\n");
  const std::string name = path("a") + std::string(1, '\0') + "b";
  EXPECT_EQ(host_.open_input(name), nullptr);
  EXPECT_EQ(host_.create_output(name, true), nullptr);
  EXPECT_EQ(host_.create_output(name, false), nullptr);
  EXPECT_EQ(read("a"), "keep\n");
}

TEST_F(PosixHostTest, NoOutputOverAFolderOrInAMissingOne) {
  fs::create_directory(path("folder"));
  EXPECT_EQ(host_.create_output(path("folder"), true), nullptr);
  EXPECT_EQ(host_.create_output(path("folder"), false), nullptr);
  EXPECT_EQ(host_.create_output(path("none/weights"), true), nullptr);
  EXPECT_EQ(host_.create_output("", false), nullptr);
}

TEST_F(PosixHostTest, APlainOutputStartsEmptyAndKeepsWhatWasFlushed) {
  write("copy", "earlier session\n");
  auto output = host_.create_output(path("copy"), false);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(read("copy"), "");
  output->write("typed\n");
  output->flush();
  EXPECT_EQ(read("copy"), "typed\n");
  output->write("more\n");
  output.reset();
  EXPECT_EQ(read("copy"), "typed\nmore\n");
}

TEST_F(PosixHostTest, ASaveFollowsSymbolicLinksAndLeavesThem) {
  struct Case {
    const char* name;
    // Link name to link text, made in this order.
    std::vector<std::pair<std::string, std::string>> links;
    // The file the first link leads to.
    std::string target;
  };
  const Case cases[] = {
      {"beside", {{"link", "weights"}}, "weights"},
      {"into a folder", {{"link", "sub/weights"}}, "sub/weights"},
      {"chain", {{"link", "sub/second"}, {"sub/second", "weights"}}, "sub/weights"},
      {"dangling", {{"link", "sub/new"}}, "sub/new"},
  };
  for (const Case& c : cases) {
    empty_folder();
    fs::create_directory(path("sub"));
    if (c.target != "sub/new") write(c.target, "old\n");
    for (const auto& [link, text] : c.links)
      fs::create_symlink(text, path(link));
    EXPECT_TRUE(save("link", "new\n")) << c.name;
    EXPECT_EQ(read(c.target), "new\n") << c.name;
    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(fs::is_symlink(path(link))) << c.name << ": " << link;
      EXPECT_EQ(fs::read_symlink(path(link)).string(), text) << c.name;
    }
    // The links and the target, nothing else: the temporary went with the rename.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      files += entry.is_directory() ? 0 : 1;
    EXPECT_EQ(files, c.links.size() + 1) << c.name;
  }
  empty_folder();
  fs::create_symlink("round", path("link"));
  fs::create_symlink("link", path("round"));
  EXPECT_FALSE(save("link", "new\n"));
}

TEST_F(PosixHostTest, AFifoTakesTheTextInPlace) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Opened first, so that the save finds its reader at once.
  int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(save("fifo", "new\n"));
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "new\n");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(status_of("fifo").st_mode));
  EXPECT_EQ(file_count(), 1u);
}

TEST_F(PosixHostTest, ACharacterDeviceTakesTheTextInPlace) {
  // A device of its own, like /dev/null, made where the test may break it.
  const std::string device = path("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device can be made here";
  }
  int probe = ::open(device.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "devices cannot be opened on this file system";
  ::close(probe);
  EXPECT_TRUE(save("null", "new\n"));
  struct stat info = status_of("null");
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(file_count(), 1u);
}

TEST_F(PosixHostTest, TheNewFileKeepsTheModeAndTheOwner) {
  const bool may_give_away = ::geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0444, 0751}) {
    write("weights", "old\n");
    ASSERT_EQ(::chmod(path("weights").c_str(), mode), 0);
    if (may_give_away) {
      ASSERT_EQ(::chown(path("weights").c_str(), kNobody, kNobody), 0);
    }
    EXPECT_TRUE(save("weights", "new\n")) << std::oct << mode;
    EXPECT_EQ(read("weights"), "new\n");
    struct stat info = status_of("weights");
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    if (may_give_away) {
      EXPECT_EQ(info.st_uid, kNobody);
      EXPECT_EQ(info.st_gid, kNobody);
    }
    fs::remove(path("weights"));
  }
  // A new file is made as any program makes one.
  mode_t mask = ::umask(027);
  EXPECT_TRUE(save("fresh", "new\n"));
  ::umask(mask);
  EXPECT_EQ(status_of("fresh").st_mode & 07777, 0640u);
}

TEST_F(PosixHostTest, APrivateFileIsNewOnlyForItsOwner) {
  auto save_privately = [&](const std::string& name) {
    auto output = host_.create_private_output(path(name));
    return output != nullptr && output->write("line\n") && output->commit();
  };
  mode_t mask = ::umask(022);
  EXPECT_TRUE(save_privately("history"));
  EXPECT_EQ(status_of("history").st_mode & 07777, 0600u);
  // One the user has opened to others stays as the user made it.
  ASSERT_EQ(::chmod(path("history").c_str(), 0644), 0);
  EXPECT_TRUE(save_privately("history"));
  ::umask(mask);
  EXPECT_EQ(status_of("history").st_mode & 07777, 0644u);
  EXPECT_EQ(read("history"), "line\n");
}

TEST_F(PosixHostTest, AFileThatMayNotBeWrittenIsRefusedAndKept) {
  // The folder is open to all: only the file itself forbids the save.
  fs::permissions(folder_, fs::perms::all);
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
  };
  const Case cases[] = {{"another's", 0, 0644}, {"own read-only", kNobody, 0444}};
  for (const Case& c : cases) {
    write("weights", "old\n");
    ASSERT_EQ(::chmod(path("weights").c_str(), c.mode), 0);
    if (::chown(path("weights").c_str(), c.owner, c.owner) != 0) GTEST_SKIP() << "not root";
    int status = as_nobody([&] { return host_.create_output(path("weights"), true) == nullptr; });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch) GTEST_SKIP() << "not root";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    EXPECT_EQ(read("weights"), "old\n") << c.name;
    EXPECT_EQ(file_count(), 1u) << c.name;
  }
}

TEST_F(PosixHostTest, TheLongestNameCanBeSaved) {
  const std::string name(NAME_MAX, 'w');
  write(name, "old\n");
  EXPECT_TRUE(save(name, "new\n"));
  EXPECT_EQ(read(name), "new\n");
  EXPECT_EQ(file_count(), 1u);
}

// SIGTERM, SIGHUP and SIGQUIT that come during a save end the program once
// the new file has replaced the old one or the temporary is gone; SIGXFSZ
// does not end it.
TEST_F(PosixHostTest, SignalsThatEndTheProgramLeaveNoTemporary) {
  struct Case {
    int signal;
    bool commit;
    bool ends;
  };
  const Case cases[] = {{SIGTERM, true, true},
                        {SIGHUP, true, true},
                        {SIGQUIT, true, true},
                        {SIGTERM, false, true},
                        {SIGXFSZ, true, false}};
  for (const Case& c : cases) {
    write("weights", "old\n");
    int status = in_child([&] {
      install_signal_handlers();
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      auto output = host_.create_output(path("weights"), true);
      if (output == nullptr || !output->write("new\n")) return 1;
      ::raise(c.signal);
      if (c.commit && !output->commit()) return 1;
      output.reset();
      return 0;
    });
    if (c.ends) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.signal;
    }
    EXPECT_EQ(read("weights"), c.commit ? "new\n" : "old\n") << c.signal;
    EXPECT_EQ(file_count(), 1u) << c.signal;
  }
}

// A piped session's standard input belongs to the session: a shell command
// that reads its own input finds none, and the session reads on.
TEST_F(PosixHostTest, AShellCommandReadsNothingFromAPipedSession) {
  write("session", "rest of the session\n");
  int status = in_child([&] {
    int session = ::open(path("session").c_str(), O_RDONLY);
    if (session < 0 || ::dup2(session, STDIN_FILENO) < 0) return 2;
    host_.run_shell("cat > '" + path("taken") + "'");
    char rest[8] = {};
    return ::read(STDIN_FILENO, rest, 4) == 4 && std::string(rest) == "rest" ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read("taken"), "");
}

}  // namespace
}  // namespace qnet
