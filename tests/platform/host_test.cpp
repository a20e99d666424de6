// Files on the real file system: what can be opened, and a replacing output
// that never leaves a damaged or half-written target.
#include "platform/host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qnet {
namespace {

namespace fs = std::filesystem;

class PosixHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("qnet-host-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

  PosixHost host_;
  fs::path folder_;
};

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

}  // namespace
}  // namespace qnet
