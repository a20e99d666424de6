// A parameterised test's name from its case's description.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace qnet::prep {

template <typename Case>
std::string named(const ::testing::TestParamInfo<Case>& info) {
  return qnet::testing::as_test_name(info.param.what);
}

}  // namespace qnet::prep
