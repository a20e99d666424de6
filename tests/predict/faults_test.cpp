// qnet-predict as every program of qnet fails: a standard output that takes
// nothing is status 1 with a message, and an environment value that it does
// not understand gets one warning.
#include <gtest/gtest.h>

#include <string>

#include "support/program_folder.h"
#include "version.h"

namespace qnet::predict {
namespace {

using qnet::testing::Outcome;
using Faults = qnet::testing::ProgramFolder;

TEST_F(Faults, AFullStandardOutputIsAFailure) {
  expect_full_output_fails(QNET_PREDICT_BINARY, "qnet-predict", {"--help", "--version"});
}

TEST_F(Faults, AnEnvironmentValueNotUnderstoodIsNamed) {
  Outcome outcome = shell("QNET_ENGINE=quick '" QNET_PREDICT_BINARY "' --version");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "qnet-predict " QNET_VERSION "\n");
  EXPECT_EQ(outcome.errors,
            "qnet-predict: QNET_ENGINE=quick is not an engine (fast or reference): the fast path "
            "is used\n");
}

}  // namespace
}  // namespace qnet::predict
