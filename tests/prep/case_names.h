// A parameterised test's name from its case's description.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace qnet::prep {

template <typename Case>
std::string named(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace qnet::prep
