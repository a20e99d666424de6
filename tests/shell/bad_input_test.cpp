// Arbitrary bytes through the reader and the command loop, typed, piped and
// from stacked command files, with Ctrl-C at random moments: the program must
// neither crash nor hang (the sanitizer build reports any undefined step).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace qnet::testing {
namespace {

class Garbage {
 public:
  explicit Garbage(unsigned seed) : random_(seed) {}

  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  // Any byte but a digit or a line feed: numbers stay small, so that a run or
  // a network made from them stays quick.
  char byte() {
    for (;;) {
      char c = static_cast<char>(below(256));
      if ((c < '0' || c > '9') && c != '\n') return c;
    }
  }

  std::string token() {
    static const char* const kCommands[] = {
        "m 3 4 2", "m 2",    "m 5 3 2", "l 1",   "l 3",     "w 2 1", "w 3 2",   "s 3 7",   "c",
        "ci",      "ci 0.5", "p",       "p 1",   "pa",      "p0",    "t",       "ta",      "t 0.2",
        "t0",      "r 3 1",  "r",       "e 0.3", "e 1 2",   "o 1",   "rt {",    "tf {",    "rt pat",
        "tf pat",  "rt cmd", "tf f3",   "rw",    "sw",      "sw w2", "rw w2",   "h",       "h 3",
        "h f B",   "f p c",  "f i c",   "f o a", "f P 3",   "f e +", "f B 3 5", "f x 0.2", "f s -",
        "f R -",   "f b +",  "?",       "A",     "C",       "F",     "M",       "N",       "P",
        "T",       "W",      "B",       "1 0 1", "x 0",     "\\ 1",  "-.5 1",   "*",       "!",
        "! ls",    "{",      "}",       "1 0 }", "0.5 1e3", "1e99",  "--",      "+3",      "* x",
        "q"};
    switch (below(6)) {
      case 0:
      case 1: {
        const char* command = kCommands[below(std::size(kCommands))];
        // q ends a session: keep it rare.
        if (command[0] == 'q' && !chance(10)) return "n";
        return command;
      }
      case 2:
        return std::string(static_cast<std::size_t>(below(3)), '-')
            .append(std::to_string(below(100)));
      case 3: {
        std::string text;
        for (int i = below(8); i >= 0; --i)
          text.push_back(byte());
        return text;
      }
      case 4:
        return chance(3) ? std::string(10000, byte()) : std::string(1, "{}*x.\\"[below(6)]);
      default:
        return "0 1 x";
    }
  }

  std::string line() {
    std::string text = token();
    for (int i = below(5); i > 0; --i)
      text.append(chance(80) ? " " : "").append(token());
    // The copy file stays off: an f line loses its c letters.
    if (text.find_first_not_of(' ') != std::string::npos &&
        text[text.find_first_not_of(' ')] == 'f') {
      std::erase(text, 'c');
    }
    return text + (chance(10) ? "\r\n" : "\n");
  }

  std::string text(int lines) {
    std::string all;
    for (int i = 0; i < lines; ++i)
      all += line();
    if (!all.empty() && chance(20)) all.pop_back();
    return all;
  }

 private:
  std::mt19937 random_;
};

TEST(BadInput, NeitherCrashesNorHangs) {
  Garbage garbage(20240611);
  for (int round = 0; round < 1000; ++round) {
    bool typed = garbage.chance(50);
    Session session("", typed, typed && garbage.chance(70));
    // Keys come line by line, with Ctrl-C now and then.
    for (int i = garbage.below(30); i >= 0; --i) {
      std::string line = garbage.line();
      if (typed) line.back() = '\r';
      session.terminal.add_keys(std::vector<int>(line.begin(), line.end()));
      if (garbage.chance(5)) session.terminal.add_keys({kInterruptKey});
    }
    for (const char* name : {"pat", "cmd", "f3", "w2"}) {
      if (garbage.chance(70)) session.host.files[name] = garbage.text(garbage.below(20));
    }
    // Stacked command files, more than the stack holds, some missing.
    for (int i = garbage.below(12); i > 0; --i) {
      std::string name = garbage.chance(80) ? "cmd" : "missing";
      session.state.console.push_input_file(name);
    }
    SCOPED_TRACE(round);
    session.run();
    EXPECT_LE(session.state.console.level(), 9);
  }
}

}  // namespace
}  // namespace qnet::testing
