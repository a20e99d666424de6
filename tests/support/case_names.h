// Names of parameterised tests' cases, in words: ctest shows them, so each
// line of its output says which case it ran.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace qnet::testing {

// A description as a test name: a blank or mark between words becomes '_'.
inline std::string as_test_name(std::string_view words) {
  std::string name(words);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A command line as a test name, every mark spelled out ("f b+" is f_b_plus),
// so that lines that differ only in their marks get names that differ too.
inline std::string spelled_out(std::string_view line) {
  static constexpr struct {
    char mark;
    const char* word;
  } kWords[] = {{'+', "plus"},      {'-', "minus"},      {'*', "star"},       {'.', "point"},
                {';', "semicolon"}, {'{', "open_brace"}, {'}', "close_brace"}};
  std::string name;
  bool in_word = false;
  for (char c : line) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (!in_word && !name.empty()) name += '_';
      name += c;
      in_word = true;
      continue;
    }
    in_word = false;
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    std::string word = "mark" + std::to_string(static_cast<unsigned char>(c));
    for (const auto& known : kWords) {
      if (known.mark == c) word = known.word;
    }
    if (!name.empty()) name += '_';
    name += word;
  }
  return name;
}

}  // namespace qnet::testing
