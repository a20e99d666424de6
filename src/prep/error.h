// The one way qnet-prep fails: a message that already names the file, the
// line and the column, caught by main, which prints it and ends with status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace qnet::prep {

class PrepError : public std::runtime_error {
 public:
  explicit PrepError(const std::string& message) : std::runtime_error(message) {}
};

// "FILE:LINE: text", the form of every complaint about a file's contents.
std::string at_line(const std::string& file, int line, const std::string& text);

}  // namespace qnet::prep
