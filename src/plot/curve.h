// The learning curve: the status lines of one or more runs against the pass
// count, as a picture or as CSV.
#pragma once

#include <string>
#include <vector>

#include "plot/transcript.h"

namespace qnet::plot {

struct LabelledRun {
  // The transcript's name as the user gave it, and the run's number in it.
  std::string transcript;
  int number = 1;
  // What the title calls the transcript and the legend the run.
  std::string transcript_label;
  std::string label;
  // The data set trained on, when the files say it; the title calls it so.
  std::string data_name;
  Run run;
};

std::string curve_picture(const std::vector<LabelledRun>& runs);

// A header line, then one line per status line: transcript, run, pass and the
// figures; a figure the line does not have is left empty.
std::string curve_csv(const std::vector<LabelledRun>& runs);

}  // namespace qnet::plot
