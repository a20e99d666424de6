/*
 * Finds the training runs in what qnet printed, and the commands that go with them. Both readers
 * cut their text at newlines and pass each line through shown_line first, so matching sees the
 * line after overwriting and erasing. read_session_commands yields one rates entry for each r
 * command; read_runs takes that list and pairs it by position with the "running . . ." lines.
 * Status lines are recognised strictly, word by word, because they stand among other output, and a
 * word of the wrong form rejects the whole line.
 */
#include "plot/transcript.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "plot/numbers.h"

namespace qnet::plot {
namespace {

constexpr char kEscape = 27;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An empty text is refused, so ".50" is no fixed_number and a bare " test patterns read" does not
// end a run.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Digits, a point and exactly `decimals` digits, as "%.Nf" writes a number
// that is not negative.
std::optional<double> fixed_number(std::string_view word, std::size_t decimals) {
  const std::size_t point = word.find('.');
  // The count of decimals must match exactly: for "12.50" it is 5 - 2 - 1 = 2. This is how a
  // figure cut short, such as "0.012" where five decimals are due, is turned away.
  if (point == std::string_view::npos || word.size() - point - 1 != decimals) return {};
  if (!all_digits(word.substr(0, point)) || !all_digits(word.substr(point + 1))) return {};
  double value = 0;
  auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  if (result.ec != std::errc() || result.ptr != word.data() + word.size()) return {};
  return value;
}

// "100.00" is the largest that passes; a sign fails already in fixed_number.
std::optional<double> percentage(std::string_view word) {
  std::optional<double> value = fixed_number(word, 2);
  if (value && *value > 100.0) return {};
  return value;
}

// "%7.5f" of the error per unit, which is "nan" or "inf" once the weights are.
std::optional<double> error_figure(std::string_view word) {
  if (word == "nan" || word == "-nan") return std::numeric_limits<double>::quiet_NaN();
  if (word == "inf") return std::numeric_limits<double>::infinity();
  return fixed_number(word, 5);
}

std::optional<std::int64_t> pass_number(std::string_view word) {
  std::int64_t value = 0;
  auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  // The number must fill the whole word, so "12a" is refused, as is a count too large for 64 bits.
  if (result.ec != std::errc() || result.ptr != word.data() + word.size()) return {};
  if (!is_digit(word.back())) return {};
  return value;
}

// One set's figures from `words` at `at`: a percentage and "%", another
// percentage and "%" when `with_maximum`, then the error.
std::optional<SetFigures> set_figures(const std::vector<std::string_view>& words, std::size_t& at,
                                      bool with_maximum) {
  SetFigures figures;
  const std::size_t needed = with_maximum ? 5 : 3;
  // Checked once for the whole set, so the indexing below stays within `words`. `at` moves on as
  // figures are taken, even when a later one fails; on success it stands just after the set.
  if (at + needed > words.size()) return {};
  std::optional<double> tolerance = percentage(words[at]);
  if (!tolerance || words[at + 1] != "%") return {};
  figures.right_by_tolerance = *tolerance;
  at += 2;
  if (with_maximum) {
    std::optional<double> maximum = percentage(words[at]);
    if (!maximum || words[at + 1] != "%") return {};
    figures.right_by_maximum = *maximum;
    at += 2;
  }
  std::optional<double> error = error_figure(words[at]);
  if (!error) return {};
  figures.error_per_unit = *error;
  at += 1;
  return figures;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A line after which the percentages no longer follow the same network on
// the same patterns.
bool ends_run(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  line.remove_prefix(first);
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  if (starts_with(line, "seed = ")) return true;
  for (std::string_view tail : {" training patterns read", " test patterns read"}) {
    // Each tail begins with a blank, so "120 training patterns read" leaves just "120" to test.
    // Requiring digits there keeps other sentences with the same ending from closing a run.
    if (ends_with(line, tail) && all_digits(line.substr(0, line.size() - tail.size()))) {
      return true;
    }
  }
  return false;
}

// A command as the user typed it: the prompt, when the line shows one, and
// blanks before the command left out.
std::string_view command_text(std::string_view line) {
  if (!line.empty() && line[0] == '[') {
    const std::size_t prompt_end = line.find("]? ");
    // The 3 is the length of "]? ". A line that starts with '[' but has no such ending stays
    // whole.
    if (prompt_end != std::string_view::npos) line.remove_prefix(prompt_end + 3);
  }
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// "e 0.1 0.05" for an e command with one or two rates; blanks between the
// letter and a rate are optional, as qnet reads it.
std::optional<std::string> rates_command(std::string_view command) {
  if (command.empty() || command[0] != 'e') return {};
  const std::vector<std::string_view> words = split_words(command.substr(1));
  if (words.empty() || words.size() > 2) return {};
  std::string text = "e";
  for (std::string_view word : words) {
    std::optional<double> rate = leading_real(word);
    // Characters that cannot belong to a number refuse the command, even after a readable start.
    // The rates are then copied as typed, so "e0.1  0.05" becomes "e 0.1 0.05".
    if (!rate || word.find_first_not_of("+-.0123456789eE") != std::string_view::npos) return {};
    text.append(" ").append(word);
  }
  return text;
}

// r with its optional numbers of passes and of passes between status lines.
bool run_command(std::string_view command) {
  // A bare r counts, as does "r 100 10"; "rt file" does not, since "t" is no number, and so
  // reaches the rt test in read_session_commands.
  if (command.empty() || command[0] != 'r') return false;
  for (std::string_view word : split_words(command.substr(1))) {
    if (!all_digits(word)) return false;
  }
  return true;
}

}  // namespace

SessionCommands read_session_commands(std::string_view text) {
  SessionCommands commands;
  std::string rates;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    const std::string line = shown_line(text.substr(0, end));
    // The last line may lack a newline; then `end` is already the size, and `end + 1` would go
    // past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::string_view command = command_text(line);
    if (std::optional<std::string> changed = rates_command(command)) {
      rates = *changed;
    } else if (run_command(command)) {
      // An entry is added even when `rates` is empty, which keeps the list in step with the r
      // commands. Clearing afterwards lets an e command count for the next r only.
      commands.rates_before_run.push_back(rates);
      rates.clear();
    } else if (starts_with(command, "rt ")) {
      const std::vector<std::string_view> words = split_words(command.substr(2));
      if (words.size() == 1 && words[0] != "{") commands.training_files.emplace_back(words[0]);
    }
  }
  return commands;
}

std::string shown_line(std::string_view raw) {
  std::string shown;
  std::size_t column = 0;
  // Writes at the cursor, over an old character or at the end, and moves on: "abc", a carriage
  // return and "X" give "Xbc".
  auto put = [&](char c) {
    if (column < shown.size()) {
      shown[column] = c;
    } else {
      shown.append(column - shown.size(), ' ');
      shown.push_back(c);
    }
    ++column;
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\t') {
      // A tab writes at least one blank and stops at the next multiple of 8: from column 3 to 8,
      // from 8 to 16.
      do {
        put(' ');
      } while (column % 8 != 0);
    } else if (c == kEscape) {
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        i += 2;
        // Skips the parameters up to the final byte, which the outer loop's own step then passes.
        // A sequence without a final byte uses up the rest of the line.
        while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7E))
          ++i;
        // Erase to the end of the line: what a line editor sends when it redraws.
        if (i < raw.size() && raw[i] == 'K') shown.resize(std::min(shown.size(), column));
      } else {
        ++i;
      }
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      put(c);
    }
  }
  return shown;
}

std::optional<StatusLine> parse_status_line(std::string_view line) {
  std::vector<std::string_view> words = split_words(line);
  // The shortest status line has four words: pass, percentage, "%" and error.
  if (words.size() < 4) return {};
  StatusLine status;
  if (words.back() == "DONE") {
    status.done = true;
    words.pop_back();
  }
  std::optional<std::int64_t> pass = pass_number(words[0]);
  if (!pass) return {};
  status.pass = *pass;
  // Classification prints the maximum column for both sets, so whether a
  // second "%" follows the first percentage tells the layout.
  const bool with_maximum = words.size() > 4 && words[4] == "%";
  std::size_t at = 1;
  std::optional<SetFigures> training = set_figures(words, at, with_maximum);
  if (!training) return {};
  status.training = *training;
  if (at < words.size()) {
    std::optional<SetFigures> test = set_figures(words, at, with_maximum);
    // Words left over after the test set mean that this is some other line.
    if (!test || at != words.size()) return {};
    status.test = *test;
  }
  return status;
}

std::vector<Run> read_runs(std::string_view transcript,
                           const std::vector<std::string>& rates_before_run) {
  std::vector<Run> runs;
  bool open = false;
  std::size_t run_commands = 0;
  std::string new_rates;
  while (!transcript.empty()) {
    std::size_t end = transcript.find('\n');
    if (end == std::string_view::npos) end = transcript.size();
    const std::string line = shown_line(transcript.substr(0, end));
    transcript.remove_prefix(std::min(end + 1, transcript.size()));
    std::optional<StatusLine> status = parse_status_line(line);
    if (!status) {
      // Closing only clears `open`; the next status line starts the new run, so no run is ever
      // without lines.
      if (ends_run(line)) open = false;
      if (line == "running . . .") {
        // A later "running . . ." replaces rates not yet used, with nothing if its r had no e
        // before it. Commands beyond the list count as having none.
        new_rates = run_commands < rates_before_run.size() ? rates_before_run[run_commands] : "";
        ++run_commands;
      }
      continue;
    }
    // `open` is tested first, as `runs` may still be empty. Passes 10, 20, 10 make two runs, since
    // the last does not rise above 20.
    if (!open || status->pass <= runs.back().lines.back().pass) {
      runs.emplace_back();
    } else if (!new_rates.empty()) {
      // The change is noted at the run's last pass so far, so this must come before the new line
      // is appended.
      runs.back().rate_changes.push_back({runs.back().lines.back().pass, new_rates});
    }
    // Cleared for a new run too: rates given before its first line are not a change within it.
    new_rates.clear();
    runs.back().lines.push_back(*status);
    open = true;
  }
  return runs;
}

}  // namespace qnet::plot
