// qnet-prep from its command line to its files: parse, read, check, write.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qnet::prep {

// Returns the exit status: 0 done, 1 a data error (nothing written), 2 a bad
// Returns the exit status: 0 done, 1 a data error (nothing written), 2 a bad
// command line. invoked_as is the program's argv[0]: the line that says what
// to run next names qnet beside it. progress: show how far a long read has
// come on errors (a terminal).
int run_prep(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors,
             const std::string& invoked_as = "qnet-prep", bool progress = false);

}  // namespace qnet::prep
