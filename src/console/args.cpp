#include "console/args.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "console/real_text.h"
#include "core/state.h"

namespace qnet {
namespace {

// The tail of a complaint: a command file names the command.
void finish_complaint(State& state, char letter) {
  if (state.console.at_keyboard()) {
    state.console.page_out("\n");
  } else {
    state.console.page_outf(" in %c command\n", letter);
  }
}

// The rest of a comment's line; false when the input ends first.
bool skip_comment(Console& console) {
  int c;
  do {
    c = console.next_char();
  } while (c != '\n' && c != -1);
  return c != -1;
}

// The characters a real's text may hold.
bool is_real_char(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

}  // namespace

std::string read_name_arg(State& state) {
  Console& console = state.console;
  const std::string& line = console.line_buffer();
  std::size_t position = static_cast<std::size_t>(console.read_position());
  while (position < line.size() && line[position] == ' ')
    ++position;
  std::size_t start = position;
  while (position < line.size() && line[position] != ' ' && line[position] != '\n')
    ++position;
  console.set_read_position(static_cast<int>(position));
  return line.substr(start, position - start);
}

int read_sign(State& state) {
  Console& console = state.console;
  int sign = 1;
  for (;;) {
    int c = console.next_char();
    switch (c) {
      case ' ':
      case '\n':
        break;
      case '*':
        if (!skip_comment(console)) {
          state.arg_error = ARG_END_OF_FILE;
          return 0;
        }
        break;
      case '-':
        sign = -sign;
        break;
      case 'X':
      case 'x':
      case 's':
      case 'd':
      case 'h':
      case 'H':
        console.unread_char();
        return 0;
      case '}':
        state.arg_error = ARG_BRACE;
        return 0;
      case -1:
        state.arg_error = ARG_END_OF_FILE;
        return 0;
      default:
        if (is_digit(c) || c == '.') {
          console.unread_char();
          return sign;
        }
        state.arg_error = ARG_BAD;
        return 0;
    }
  }
}

int read_int_arg(State& state, int min, int max, char letter) {
  Console& console = state.console;
  state.arg_error = ARG_OK;
  int sign = read_sign(state);
  if (state.arg_error != 0) {
    if (state.arg_error == ARG_BAD) console.report_unexpected_text();
    return 0;
  }
  int c = console.next_char();
  while (c == ' ')
    c = console.next_char();
  // Never wraps: a value beyond the 32-bit range is held at its largest magnitude.
  constexpr std::int64_t kLargest = 2147483647;
  std::int64_t value = 0;
  while (is_digit(c)) {
    value = value * 10 + (c - '0');
    if (value > kLargest) value = kLargest + 1;
    c = console.next_char();
  }
  console.unread_char();
  if (value > kLargest) value = kLargest;
  int result = static_cast<int>(sign * value);
  if (result < min || result > max) {
    console.page_failuref(Failure::kOther, "out of range value: %d", result);
    finish_complaint(state, letter);
    state.arg_error = ARG_BAD;
  }
  return result;
}

float read_real_arg(State& state, Limit mode, double limit, char letter) {
  Console& console = state.console;
  state.arg_error = ARG_OK;
  int sign = read_sign(state);
  if (state.arg_error != 0 || (sign == 0 && !state.reading_patterns)) {
    if (state.arg_error == ARG_BAD) console.report_unexpected_text();
    return 0.0f;
  }
  if (sign == 0) {
    // A stop letter, left unread: x is the x value; any other is no number.
    if (console.next_char() == 'x') return state.settings.x_value;
    console.unread_char();
  }
  // The number's characters are taken from the line directly: a line ends
  // with a line feed, which ends the number.
  const std::string_view line = console.line_buffer();
  const std::size_t start = static_cast<std::size_t>(console.read_position());
  std::size_t end = start;
  while (end < line.size() && is_real_char(line[end]))
    ++end;
  console.set_read_position(static_cast<int>(end));
  const RealText real = read_real_text(line.substr(start, end - start));
  const double number = real.value;
  // A number beyond the float range cannot be stored, so it is no number here.
  // Compared as a double: converting it to float first would be undefined.
  if (real.length == 0 || !(std::fabs(number) <= std::numeric_limits<float>::max())) {
    console.page_failure(Failure::kOther, "bad real value\n");
    state.arg_error = ARG_BAD;
    return 0.0f;
  }
  double value = sign * number;
  bool accepted = mode == Limit::kExcluded ? value > limit : value >= limit;
  if (!accepted) {
    console.page_failuref(Failure::kOther, "erroneous value: %f", value);
    finish_complaint(state, letter);
    state.arg_error = ARG_BAD;
    return 0.0f;
  }
  return static_cast<float>(value);
}

float read_compressed_value(State& state) {
  Console& console = state.console;
  state.arg_error = ARG_OK;
  for (;;) {
    int c = console.next_char();
    switch (c) {
      case ' ':
      case '\n':
        break;
      case '*':
        if (!skip_comment(console)) {
          state.arg_error = ARG_END_OF_FILE;
          return 0.0f;
        }
        break;
      case '0':
        return 0.0f;
      case '1':
        return 1.0f;
      case 'x':
        return state.settings.x_value;
      case '}':
        state.arg_error = ARG_BRACE;
        return 0.0f;
      case -1:
        state.arg_error = ARG_END_OF_FILE;
        return 0.0f;
      default:
        console.report_unexpected_text();
        state.arg_error = ARG_BAD;
        return 0.0f;
    }
  }
}

void read_pattern_value(State& state, float& entry, Limit mode, double limit, char letter,
                        char format) {
  entry = format == 'r' ? read_real_arg(state, mode, limit, letter) : read_compressed_value(state);
}

}  // namespace qnet
