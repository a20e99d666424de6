// A scratch folder of its own for each test of qnet-prep, and the real
// programs run in it.
#pragma once

#include <string>

#include "support/program_folder.h"

namespace qnet::prep {

using qnet::testing::Outcome;

class ScratchFolder : public qnet::testing::ProgramFolder {
 protected:
  Outcome prep(const std::string& arguments) { return run(QNET_PREP_BINARY, arguments); }
};

}  // namespace qnet::prep
