/*
 * Prints a set's stored results through the paged console: an optional header line, the TOL line,
 * then the MAX line unless the problem type is 'g'. Each print's result is tested before the next,
 * so a stop at "More?" ends the report at once.
 */
#include "learn/report.h"

#include <cstdint>

#include "core/state.h"

namespace qnet {
namespace {

long long as_long(std::int64_t value) {
  return static_cast<long long>(value);
}

int report_line(State& state, const SetStats& block, const char* criterion) {
  return state.console.page_outf(
      "%5lld    (%s) %6.2f %% (%lld right  %lld wrong)  %7.5f err/unit\n",
      as_long(block.evaluated_at), criterion, double(block.percent_right), as_long(block.right),
      as_long(block.wrong), double(block.error_per_unit));
}

}  // namespace

int report_set(State& state, int set, bool with_header) {
  Console& console = state.console;
  if (with_header) {
    int stopped = set == TRAINING_SET
                      ? console.page_out(state.settings.training_command_text)
                      : console.page_outf("tf %s\n", state.settings.test_file_name.c_str());
    if (stopped != 0) return 1;
  }
  if (report_line(state, state.set_stats.at(TOL, set), "TOL") != 0) return 1;
  // The results under MAX are left unprinted here, and 0 tells the caller the output ran to its
  // end.
  if (state.settings.problem_type == 'g') return 0;
  return report_line(state, state.set_stats.at(MAX, set), "MAX");
}

}  // namespace qnet
