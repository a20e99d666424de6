// The command loop: dispatch on a line's first character, the conventions of
// command text, the shell escape, q, the end of a command file and Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace qnet::testing {
namespace {

// A command file's end with nothing typed after it.
const std::string kFileEnd = "taking commands from stdin now\n" + kPrompt + "\n";

// Runs the loop on a command file over the keyboard; the screen output.
std::string run_file(const std::string& file, const std::string& typed = "") {
  Session session(typed);
  session.host.files["cmd"] = file;
  session.state.console.push_input_file("cmd");
  return session.run();
}

TEST(CommandLoop, ACharacterThatBeginsNoCommandIsUnexpectedText) {
  const std::vector<std::string> lines = {"n",
                                          "a",
                                          "b",
                                          "d",
                                          "g",
                                          "i",
                                          "j",
                                          "k",
                                          "u",
                                          "v",
                                          "y",
                                          "z",
                                          "{ 1 0 }",
                                          "}",
                                          "\"",
                                          "+5",
                                          "/x",
                                          "@",
                                          "#!",
                                          "\x01 ab",
                                          "\x7f",
                                          "\xff",
                                          "n  trailing  ",
                                          "   n lead",
                                          "\x1b[A up",
                                          "~",
                                          "%d %s %n",
                                          std::string("\0 nul", 5)};
  for (const std::string& line : lines) {
    std::string shown = line.substr(line.find_first_not_of(' '));
    EXPECT_EQ(run_file(line + "\n"), "unexpected text:  " + shown + "\n" + kFileEnd)
        << "line \"" << line << "\"";
  }
}

TEST(CommandLoop, CommentsAndBlankLinesPrintNothing) {
  EXPECT_EQ(run_file("* note\n      * note\n\n   \n\t\n*\n"), kFileEnd);
  // At the keyboard a blank line brings no new prompt.
  EXPECT_EQ(Session("* note\n\n   \nn\n").run(),
            kPrompt + "* note\n" + kPrompt + "\n   \nn\nunexpected text:  n\n" + kPrompt + "\n");
}

TEST(CommandLoop, TheRestOfALineAfterACommandIsDiscarded) {
  EXPECT_EQ(run_file("B extra {\nc more text\nZ\n"),
            "not a screen item\nthere is no network\nnot a screen item\n" + kFileEnd);
}

TEST(CommandLoop, QEndsTheProgramWhateverFollowsIt) {
  for (const std::string line : {"q", "   q", "quit", "q n"}) {
    Session session(line + "\nn\n");
    EXPECT_EQ(session.run(), kPrompt + line + "\n") << line;
    EXPECT_TRUE(session.state.quit_requested);
  }
  // In a command file neither the rest of it nor the keyboard is read.
  Session session("n\n");
  session.host.files["cmd"] = "n\nq\n! echo never\nn\n";
  session.state.console.push_input_file("cmd");
  EXPECT_EQ(session.run(), "unexpected text:  n\n");
  EXPECT_TRUE(session.host.shell_commands.empty());
}

TEST(CommandLoop, TheEndOfACommandFileGivesTheKeyboardBack) {
  // The last line needs no line feed.
  EXPECT_EQ(
      run_file("n\nB", "q\n"),
      "unexpected text:  n\nnot a screen item\ntaking commands from stdin now\n" + kPrompt + "q\n");
  // A command still waiting for its number when the file ends gets no value
  // and no hang.
  EXPECT_EQ(run_file("m 2 3 2\nl"), kFileEnd);
  EXPECT_EQ(run_file("m 2 3 2\nl\n\n* no number\n"), kFileEnd);
}

TEST(CommandLoop, TheEndOfPipedInputEndsAsQWithALineFeedOnTheScreenOnly) {
  Session session("n\n");
  session.state.settings.copy_switch = '+';
  ASSERT_TRUE(session.state.console.open_copy_file());
  const std::string transcript = kPrompt + "n\nunexpected text:  n\n" + kPrompt;
  EXPECT_EQ(session.run(), transcript + "\n");
  session.state.console.close_copy_file();
  EXPECT_EQ(session.host.files["copy"], transcript);
}

TEST(CommandLoop, StackedFilesArePoppedOneByOne) {
  Session session("q\n");
  Console& console = session.state.console;
  // Built by appending: GCC 12 warns falsely about "text" + std::to_string().
  auto numbered = [](const char* text, int k) {
    return std::string(text).append(std::to_string(k));
  };
  for (int k = 1; k <= 10; ++k) {
    std::string name = numbered("f", k);
    session.host.files[name] = numbered("n", k) + "\n";
    console.push_input_file(name);
  }
  EXPECT_EQ(console.level(), 9);
  // Only the keyboard's return is announced.
  std::string expected = "can't stack up any more files\n";
  for (int k = 9; k >= 1; --k)
    expected += numbered("unexpected text:  n", k) + "\n";
  EXPECT_EQ(session.run(), expected + "taking commands from stdin now\n" + kPrompt + "q\n");
}

TEST(CommandLoop, ANumberIsSoughtOnLaterLinesWithoutAPrompt) {
  EXPECT_EQ(Session("m 2 3 2\nl\n* none here\n\n9\n").run(),
            kPrompt + "m 2 3 2\n" + kPrompt + "l\n* none here\n\n9\nout of range value: 9\n" +
                kPrompt + "\n");
  EXPECT_EQ(run_file("m 2 3 2\nl\n* none here\n\n9\n"),
            "out of range value: 9 in l command\n" + kFileEnd);
}

TEST(CommandLoop, ALetterAfterRSOrTIsFoundPastBlanks) {
  // s takes its seeds from the first character after its blanks.
  EXPECT_EQ(run_file("m 2 3 2\ns   7\nc\nsx\n"), "seed = 7\nunexpected text:  x\n" + kFileEnd);
}

TEST(CommandLoop, ATypedPatternNeedsANetworkWithAMiddleLayer) {
  for (const std::string line : {"1 0 1", "0", "-1", ".5", "x 1", "\\1 0", "\\"}) {
    EXPECT_EQ(run_file(line + "\n"), "there is no network\n" + kFileEnd) << line;
    EXPECT_EQ(run_file("m 2\n" + line + "\n"), "the network has no middle layer\n" + kFileEnd)
        << line;
  }
}

TEST(ShellEscape, StoresAndRunsTheCommandText) {
  struct Case {
    std::string input;
    std::vector<std::string> run;
    std::string stored;
    bool too_long = false;
  };
  const std::string long_text = "echo " + std::string(76, 'a');
  const Case cases[] = {
      {"! echo hi\n", {"echo hi"}, "echo hi"},
      {"!echo hi\n", {"echo hi"}, "echo hi"},
      // A first ! alone runs the empty text.
      {"!\n", {""}, ""},
      {"!   \n", {""}, ""},
      // The quote stores without running, dropping the character before it.
      {"! dir \"\n", {}, "dir"},
      {"! dir \"\n!\n", {"dir"}, "dir"},
      {"!echo x\" more\n", {}, "echo "},
      {"! \" dir\n", {}, ""},
      // '*' is no comment inside a shell command.
      {"! echo a*b\n", {"echo a*b"}, "echo a*b"},
      {"! ls\n!\n", {"ls", "ls"}, "ls"},
      // 81 characters at most. A longer command is not run cut short (a cut
      // "rm -f dir/*.log" would remove more): nothing runs, and the text
      // stored before stays.
      {"! " + long_text + "\n", {long_text}, long_text},
      {"! " + long_text + "\"\n", {}, long_text.substr(0, 80)},
      {"! " + long_text + "b\n", {}, "", true},
      {"! ls \"\n! " + long_text + "bcd \" n\n!\n", {"ls"}, "ls", true},
  };
  for (const Case& c : cases) {
    Session session(c.input);
    std::string shown = session.run();
    EXPECT_EQ(session.host.shell_commands, c.run) << c.input;
    EXPECT_EQ(session.state.settings.shell_command, c.stored) << c.input;
    EXPECT_EQ(shown.find("unexpected"), std::string::npos) << c.input;
    EXPECT_EQ(shown.find("shell command too long\n") != std::string::npos, c.too_long) << c.input;
  }
}

TEST(CtrlC, AtThePromptGivesANewPrompt) {
  Session session("n\n");
  session.terminal.add_keys({kInterruptKey});
  session.terminal.add_keys({'q', '\n'});
  EXPECT_EQ(session.run(), kPrompt + "n\nunexpected text:  n\n" + kPrompt + kPrompt + "q\n");
}

TEST(CtrlC, AbandonsALineBeingTyped) {
  Session session("ab", true);
  session.terminal.add_keys({kInterruptKey});
  session.terminal.add_keys({'n', '\r', 'q', '\r'});
  EXPECT_EQ(session.run(), kPrompt + "ab" + kPrompt + "n\nunexpected text:  n\n" + kPrompt + "q\n");
}

TEST(CtrlC, ClosesEveryCommandFileSilently) {
  Session session("q\n");
  session.host.files["outer"] = "n\n";
  session.host.files["inner"] = "n\nB\n";
  session.host.read_faults["inner"] = {.after = 2};
  session.state.console.push_input_file("outer");
  session.state.console.push_input_file("inner");
  session.state.reading_patterns = true;
  EXPECT_EQ(session.run(), "unexpected text:  n\n" + kPrompt + "q\n");
  EXPECT_TRUE(session.state.console.at_keyboard());
  EXPECT_FALSE(session.state.reading_patterns);
}

TEST(CtrlC, AtMoreStartsTheNextCycleFromAFreshLine) {
  Session session("m 300\rl 1\r", true, true);
  session.state.settings.lines_per_page = 5;
  session.terminal.add_keys({kInterruptKey});
  session.terminal.add_keys({'q', '\r'});
  std::string shown = session.run();
  // The interrupted l is not taken up again with the q as its argument.
  EXPECT_EQ(shown.substr(shown.size() - 7 - kPrompt.size()), "More?" + kPrompt + "q\n");
  EXPECT_TRUE(session.state.quit_requested);
}

TEST(OutOfMemory, IsReportedAndTheFileGoesOn) {
  Session session("q\n");
  session.host.files["cmd"] = "n\nB\n";
  session.host.read_faults["cmd"] = {.after = 2, .interrupt = false, .out_of_memory = true};
  session.state.console.push_input_file("cmd");
  EXPECT_EQ(session.run(),
            "unexpected text:  n\nout of memory\nnot a screen item\n"
            "taking commands from stdin now\n" +
                kPrompt + "q\n");
}

TEST(OutOfMemory, WithCtrlCAtTheSameMomentTheInterruptWins) {
  Session session("q\n");
  session.host.files["cmd"] = "n\nB\n";
  session.host.read_faults["cmd"] = {.after = 2, .interrupt = true, .out_of_memory = true};
  session.state.console.push_input_file("cmd");
  EXPECT_EQ(session.run(), "unexpected text:  n\n" + kPrompt + "q\n");
}

TEST(Paging, CountsFromTheLastPromptButAcrossACommandFile) {
  // Two lines a page: typed commands never reach it, a file's output does.
  Session typed("n\rn\rn\r", true, true);
  typed.state.settings.lines_per_page = 2;
  EXPECT_EQ(typed.run().find("More?"), std::string::npos);

  Session session("", true, true);
  session.terminal.add_keys({' ', ' ', 'q', '\r'});
  session.state.settings.lines_per_page = 2;
  session.host.files["cmd"] = "n\nn\nn\n";
  session.state.console.push_input_file("cmd");
  EXPECT_EQ(session.run(), "unexpected text:  n\nunexpected text:  n\n" + kMoreShown +
                               "unexpected text:  n\ntaking commands from stdin now\n" +
                               kMoreShown + kPrompt + "q\n");
}

}  // namespace
}  // namespace qnet::testing
