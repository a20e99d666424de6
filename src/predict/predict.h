// qnet-predict from its command line to its answers: parse, read the weight
// and scale files, then the rows a batch at a time, and write.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qnet::predict {

// Returns the exit status: 0 done, 1 a data error (or a label the scale file
// does not know in the target column, after every answer is written), 2 a bad
// command line.
int run_predict(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace qnet::predict
