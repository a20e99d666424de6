// Whole files on disk, read and written byte for byte, for the tests that run
// the real program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qnet::testing {

inline std::string read_disk_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the folders above the file as needed.
inline void write_disk_file(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A folder of its own for the files of one test, named after the test and
// removed at its end.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("qnet-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The file's whole path.
  std::string write(const std::string& name, const std::string& text) const {
    write_disk_file(path_ / name, text);
    return (path_ / name).string();
  }
  std::string path() const { return path_.string(); }
  std::string read(const std::string& name) const { return read_disk_file(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace qnet::testing
