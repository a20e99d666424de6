// Reading what qnet printed: the status lines of its training runs, found in
// a saved screen or a copy file among everything else it printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnet::plot {

// The figures of one set on a status line. The percentage right by the
// maximum is there for classification only.
struct SetFigures {
  double right_by_tolerance = 0;
  std::optional<double> right_by_maximum;
  // Not finite when the weights were not.
  double error_per_unit = 0;
};

struct StatusLine {
  std::int64_t pass = 0;
  SetFigures training;
  std::optional<SetFigures> test;
  bool done = false;
};

// Where a training command went on with new rates: after the status line of
// `pass`, with the rates of the e command given (as "e 0.1 0.05").
struct RateChange {
  std::int64_t pass = 0;
  std::string rates;
};

// The status lines of one network's training: their pass counts rise.
struct Run {
  std::vector<StatusLine> lines;
  std::vector<RateChange> rate_changes;
};

// What the commands of a session say, read from a command file or from the
// commands a transcript shows (after the prompt, or echoed by f e +).
struct SessionCommands {
  // The files that rt read, in order.
  std::vector<std::string> training_files;
  // For each r command in order: the rates of the last e command since the
  // r before it, or empty when there was none.
  std::vector<std::string> rates_before_run;
};

SessionCommands read_session_commands(std::string_view text);

// The line as a terminal would show it: a carriage return goes back to the
// start of the line and a backspace one column, later characters overwrite
// earlier ones; other control characters and escape sequences show nothing.
std::string shown_line(std::string_view raw);

// A status line in any of its layouts, with or without DONE; anything else
// (a report, a listing, a line cut short in the middle of a figure) is not.
std::optional<StatusLine> parse_status_line(std::string_view line);

// Every run in a transcript. A run goes on across several r commands while
// the pass count rises; it ends where the count does not rise, where the
// weights were drawn or cleared (the "seed =" line of c and ci) and where a
// pattern set was read, since its percentages then mean something else.
// Each r command prints "running . . ."; where one goes on with a run after an
// e command (`rates_before_run`, by the r commands' order), the run notes it.
std::vector<Run> read_runs(std::string_view transcript,
                           const std::vector<std::string>& rates_before_run = {});

}  // namespace qnet::plot
