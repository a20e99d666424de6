#include "patterns/pattern_commands.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "console/args.h"
#include "core/state.h"
#include "patterns/patterns.h"
#include "settings/break_walk.h"

namespace qnet {
namespace {

// Reads the set from the current input and records its count.
std::int64_t read_set(State& state, int set, char letter, bool own_file) {
  state.reading_patterns = true;
  std::int64_t count = read_patterns(state, set, letter, own_file);
  state.reading_patterns = false;
  state.set_stats.set_pattern_count(set, count);
  return count;
}

// After the count line of a set read from its own file, opened at level: a
// file whose data went wrong (a bad value, an unexpected '}') is closed, so
// that none of the rest of it (a CSV's lines, a '!' line) runs as commands. A
// set that ended cleanly leaves the file as the input, for the commands after
// it; one that met the end of the file has closed it already.
void close_after_bad_data(State& state, bool own_file, int level) {
  const bool bad_data = state.arg_error == ARG_BAD || state.arg_error == ARG_BRACE;
  if (own_file && bad_data && state.console.level() == level) state.console.pop_input_file();
}

// After the command letters: true for a file name (then read into name), false
// for a brace, after which the patterns follow.
bool read_set_source(State& state, std::string& name) {
  if (state.skip_blanks() == '{') return false;
  state.console.unread_char();
  name = read_name_arg(state);
  return true;
}

}  // namespace

void command_read_training(State& state) {
  if (require_network(state) != 0) return;
  std::string name;
  const bool own_file = read_set_source(state, name);
  if (own_file) {
    state.settings.training_file_name = name;
    // A file that cannot be opened leaves the set as it was.
    if (state.console.push_input_file(name) == 0) return;
    state.settings.training_command_text = "rt " + name + "\n";
  }
  discard_patterns(state, TRAINING_SET);
  const int level = state.console.level();
  std::int64_t count = read_set(state, TRAINING_SET, 'r', own_file);
  state.console.page_outf("%lld training patterns read\n\n", static_cast<long long>(count));
  close_after_bad_data(state, own_file, level);
}

void command_read_test(State& state) {
  if (require_network(state) != 0) return;
  std::string name;
  const bool own_file = read_set_source(state, name);
  if (own_file) state.settings.test_file_name = name;
  // Emptied before the file is tried: a missing file leaves no test set.
  discard_patterns(state, TEST_SET);
  if (own_file && state.console.push_input_file(name) == 0) return;
  const int level = state.console.level();
  std::int64_t count = read_set(state, TEST_SET, 't', own_file);
  state.console.page_outf("%lld test patterns read\n", static_cast<long long>(count));
  close_after_bad_data(state, own_file, level);
}

void command_target(State& state) {
  if (require_network(state) != 0 || require_patterns(state) != 0) return;
  Console& console = state.console;
  const Settings& settings = state.settings;
  std::int64_t count = state.set_stats.pattern_count(TRAINING_SET);
  int number =
      read_int_arg(state, 1, static_cast<int>(std::min<std::int64_t>(count, INT_MAX)), 'o');
  if (state.arg_error != 0) return;
  Network& network = state.network;
  select_pattern(network, TRAINING_SET, number);
  const float* targets =
      target_row(network, TRAINING_SET, network.last_layer().cursor[TRAINING_SET]);
  BreakWalk breaks(settings);
  for (int k = 1; k <= network.last_layer().unit_count; ++k) {
    console.page_outf("%5.2f", double(targets[k - 1]));
    if (breaks.break_after(k)) console.page_out(settings.output_format == 'r' ? "\n" : " ");
  }
  console.page_out("\n");
}

}  // namespace qnet
