// Whole files on disk, read and written byte for byte, for the tests that run
// the real program.
#pragma once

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

}  // namespace qnet::testing
