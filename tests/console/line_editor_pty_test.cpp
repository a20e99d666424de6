// Typed lines at a real terminal: every editing key with the exact bytes the
// screen gets, the history within a session and across sessions, escape
// sequences that mean nothing, the one-key commands, and Ctrl-C in a line.
// A line begins with n, which starts no command, so the program answers with
// "unexpected text:" and the line exactly as it received it. Characters
// beyond ASCII are read in a UTF-8 locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/pty_session.h"
#include "support/screen.h"
#include "support/screen_model.h"

namespace qnet::testing {
namespace {

// The terminal's output processing shows a line feed as CR LF.
const std::string kNewline = "\r\n";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";
// The terminal's erase key, which the program takes as Backspace.
const std::string kBackspace = "\x7f";
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};
// Wide characters, a combining acute accent, a C1 control.
const std::string kSun = "\xe6\x97\xa5";
const std::string kFace = "\xf0\x9f\x98\x80";
const std::string kAcute = "\xcc\x81";
const std::string kNextLine = "\xc2\x85";

// What the screen shows for a line the program reports as unexpected text.
std::string answered(const std::string& shown, const std::string& line) {
  return shown + kNewline + "unexpected text:  " + line + kNewline + kPrompt;
}

void quit(PtySession& session) {
  session.send("q\r");
  EXPECT_TRUE(PtySession::exited_cleanly(session.wait_exit()));
}

class LineEditing : public AtATerminal {};

TEST_F(LineEditing, EveryKeyGivesItsLineAndItsScreen) {
  struct Case {
    std::string keys;
    // What the screen gets up to Enter, and the line the program received.
    std::string shown;
    std::string line;
  };
  std::vector<Case> cases = {
      // Typing in the middle of the line inserts there.
      {"n13" + kLeft + "2", "n13\b23\b3", "n123"},
      // Backspace at the end, in the middle and at the start of the line.
      {"nab" + kBackspace, "nab\b \b", "na"},
      {"nabc" + kLeft + kBackspace, "nabc\b\bc \b\bc", "nac"},
      {"nab" + kHome + kBackspace, "nab\b\b\bnab", "nab"},
      // Delete takes the character under the cursor.
      {"nab" + kLeft + kDelete, "nab\b \b", "na"},
      {"nab" + kDelete, "nab", "nab"},
      // Ctrl-U clears the line, Ctrl-K its end, Ctrl-W the word before.
      {"nabc\x15nz", "nabc\b\b\b\b    \b\b\b\bnz", "nz"},
      {"nabc" + kLeft + kLeft + "\x0b", "nabc\b\b  \b\b", "na"},
      {"n one two\x17", "n one two\b\b\b   \b\b\b", "n one "},
      {"n one  \x17x", "n one  \b\b\b\b\b     \b\b\b\b\bx", "n x"},
      // A key held with a modifier moves as the key alone.
      {"nab\x1b[1;5Dx", "nab\bxb\bb", "naxb"},
      // Sequences that mean nothing here are swallowed whole, and so is an Esc
      // before a key.
      {"na\x1b[5~\x1bOP\x1b[15~\x1b[Zb", "nab", "nab"},
      {"na\x1b"
       "b",
       "nab", "nab"},
      // A control key inside a line is kept; the screen shows it as ^B.
      {"na\x02"
       "b",
       "na^Bb",
       "na\x02"
       "b"},
      // A character of two bytes is one character to move over.
      {"n\xc3\xa9" + kLeft + "x", "n\xc3\xa9\bx\xc3\xa9\b\xc3\xa9", "nx\xc3\xa9"},
      // A wide character is two columns to move over, and one to erase.
      {"n" + kSun + kLeft + "x", "n" + kSun + "\b\bx" + kSun + "\b\b" + kSun, "nx" + kSun},
      {"n" + kFace + "a" + kLeft + kBackspace, "n" + kFace + "a\b\b\ba  \b\b\ba", "na"},
      // A combining mark joins the character before it, on screen and for
      // the cursor.
      {"ne" + kAcute + kLeft + "x", "ne\be" + kAcute + "\bxe" + kAcute + "\be" + kAcute,
       "nxe" + kAcute},
      {"ne" + kAcute + kBackspace, "ne\be" + kAcute + "\b \b", "n"},
      // Bytes that make no character are kept and shown as they came; a C1
      // control is shown as M-^X.
      {"n\xff\xc3x", "n\xff\xc3x", "n\xff\xc3x"},
      {"n" + kNextLine + "x", "nM-^Ex", "n" + kNextLine + "x"},
  };
  // Every Home key and every End key.
  for (const std::string& home :
       {kHome, std::string("\x1b[1~"), std::string("\x1bOH"), std::string("\x01")}) {
    cases.push_back({"nab" + home + kRight + "x", "nab\b\b\bnxab\b\bab", "nxab"});
  }
  for (const std::string& end :
       {kEnd, std::string("\x1b[4~"), std::string("\x1bOF"), std::string("\x05")}) {
    cases.push_back({"nab" + kHome + end + "x", "nab\b\b\bnabx", "nabx"});
  }
  PtySession session({}, "", QNET_BINARY, kUtf8);
  session.read_until(kPrompt);
  for (const Case& c : cases) {
    session.send(c.keys + "\r");
    EXPECT_EQ(session.read_until(kPrompt), answered(c.shown, c.line))
        << "keys \"" << c.keys << "\"";
  }
  quit(session);
}

TEST_F(LineEditing, UpAndDownWalkThroughTheSessionsLines) {
  PtySession session;
  session.read_until(kPrompt);
  session.send("n first\rn second\r");
  session.read_until(kPrompt);
  session.read_until(kPrompt);
  // Up shows the line entered last, then the one before; at the oldest it
  // stays. Down comes back to the line being typed, empty here.
  session.send(kUp + kUp + kUp + kDown + kDown + kDown + "nz");
  EXPECT_EQ(session.read_until("nz"), "n second" + std::string("\b\b\b\b\b\bfirst \b") +
                                          "\b\b\b\b\bsecond" + "\b\b\b\b\b\b\b\b        " +
                                          "\b\b\b\b\b\b\b\bnz");
  // The line being typed is kept while older ones are shown.
  session.send(kUp + kDown + "w\r");
  EXPECT_EQ(session.read_until(kPrompt),
            answered("\b second\b\b\b\b\b\b\bz      \b\b\b\b\b\bw", "nzw"));
  // A recalled line is edited and entered like a typed one, and is then the
  // last line of the history.
  session.send(kUp + kUp + kBackspace + "X\r");
  EXPECT_EQ(session.read_until(kPrompt), answered("nzw\b\b second\b \bX", "n seconX"));
  session.send(kUp + "\r");
  EXPECT_EQ(session.read_until(kPrompt), answered("n seconX", "n seconX"));
  quit(session);
}

TEST_F(LineEditing, TheHistoryIsKeptAcrossSessions) {
  ScratchFolder home;
  const std::vector<std::string> environment = {"HOME=" + home.path(), "QNET_HISTORY"};
  {
    PtySession first({}, home.path(), QNET_BINARY, environment);
    first.read_until(kPrompt);
    first.send("n one\rm 2 2\r");
    first.read_until(kPrompt);
    first.read_until(kPrompt);
    quit(first);
  }
  EXPECT_EQ(home.read(".qnet_history"), "n one\nm 2 2\nq\n");
  {
    PtySession second({}, home.path(), QNET_BINARY, environment);
    second.read_until(kPrompt);
    second.send(kUp + kUp + kUp + "\r");
    EXPECT_EQ(second.read_until(kPrompt), answered("q\bm 2 2\b\b\b\b\bn one", "n one"));
    quit(second);
  }
  EXPECT_EQ(home.read(".qnet_history"), "n one\nm 2 2\nq\nn one\nq\n");
}

TEST_F(LineEditing, QnetHistoryNamesTheFileOrKeepsNone) {
  ScratchFolder folder;
  std::string named = folder.path() + "/typed";
  {
    PtySession session({}, folder.path(), QNET_BINARY,
                       {"HOME=" + folder.path(), "QNET_HISTORY=" + named});
    session.read_until(kPrompt);
    quit(session);
  }
  EXPECT_EQ(folder.read("typed"), "q\n");
  {
    PtySession session({}, folder.path(), QNET_BINARY, {"HOME=" + folder.path(), "QNET_HISTORY="});
    session.read_until(kPrompt);
    quit(session);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/.qnet_history"));
  EXPECT_EQ(folder.read("typed"), "q\n");
}

TEST_F(LineEditing, OneKeyCommandsActWhileNothingIsTyped) {
  PtySession session;
  session.read_until(kPrompt);
  session.send("n x\r");
  session.read_until(kPrompt);
  struct Case {
    std::string keys;
    std::string shown;
  };
  const Case cases[] = {
      {"\t", answered("i", "i")},
      // A control key that edits a line acts at once as the first key.
      {"\x01", answered("^A", "\x01")},
      // A line recalled and put back, or a cursor key on the empty line, types nothing.
      {kUp + kDown + "\t", answered("n x\b\b\b   \b\b\bi", "i")},
      {kLeft + kDelete + "B", "B" + kNewline + "not a screen item" + kNewline + kPrompt},
      // Once a key has typed a character, erasing it does not bring the
      // one-key commands back, as with Backspace alone.
      {"n" + kBackspace + "\tx\r", answered("n\b \b^Ix", "\tx")},
  };
  for (const Case& c : cases) {
    session.send(c.keys);
    EXPECT_EQ(session.read_until(kPrompt), c.shown) << "keys \"" << c.keys << "\"";
  }
  quit(session);
}

TEST_F(LineEditing, CtrlCAbandonsAHalfEditedLine) {
  PtySession session;
  session.read_until(kPrompt);
  session.send("n before\r");
  session.read_until(kPrompt);
  session.send("n abc" + kLeft + kLeft);
  session.read_until("\b\b");
  session.send("\x03");
  // The cursor goes past the line before the prompt comes back.
  std::string shown = session.read_until(kPrompt);
  EXPECT_EQ(shown.substr(0, 2), "bc") << shown;
  // The abandoned line is neither delivered nor kept.
  session.send(kUp + "\r");
  EXPECT_EQ(session.read_until(kPrompt), answered("n before", "n before"));
  quit(session);
}

TEST_F(LineEditing, ALineWiderThanTheScreenWrapsAndEditsInPlace) {
  PtySession session;
  session.read_until(kPrompt);
  session.resize(24, 20);
  // The width is taken when a line begins: the next line is the first at 20.
  session.send("\r");
  session.read_until(kPrompt);
  // After Ctrl-C the prompt starts a row, and the next line knows it.
  session.send("n abc");
  session.read_until("n abc");
  session.send("\x03");
  session.read_until(kPrompt);
  const std::string line = "n 123456789 abcdefghij klmnop";
  session.send(line + kHome + kRight + "x" + kEnd + kBackspace + "\r");
  std::string shown = session.read_until(kPrompt);
  ScreenModel screen(20);
  screen.write(kPrompt + shown);
  const std::string expected = kPrompt + "nx 123456789 abcdefghij klmno";
  for (std::size_t row = 0; row * 20 < expected.size(); ++row) {
    std::string text = expected.substr(row * 20, 20);
    EXPECT_EQ(screen.row(row), text.erase(text.find_last_not_of(' ') + 1)) << "row " << row;
  }
  EXPECT_EQ(screen.faults(), std::vector<std::string>{});
  EXPECT_NE(shown.find("unexpected text:  nx 123456789 abcdefghij klmno" + kNewline),
            std::string::npos);
  quit(session);
}

TEST_F(LineEditing, ALineEndsBeforeACharacterThatWouldPassTheLimit) {
  struct Case {
    std::size_t filler;
    // What the program receives of the filler and an e with an acute accent.
    std::string line;
  };
  const std::string accented = "\xc3\xa9";
  const Case cases[] = {
      // The character fills the line to its 256th byte: it ends the line.
      {254, std::string(254, 'n') + accented},
      // It would pass the limit: the line ends before it and it is dropped.
      {255, std::string(255, 'n')},
  };
  PtySession session({}, "", QNET_BINARY, kUtf8);
  session.read_until(kPrompt);
  for (const Case& c : cases) {
    session.send(std::string(c.filler, 'n') + accented);
    std::string shown = session.read_until(kPrompt);
    EXPECT_NE(shown.find(kNewline + "line too long" + kNewline + "unexpected text:  " + c.line +
                         kNewline),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("\xc3" + kNewline), std::string::npos) << "a cut character";
  }
  // What came after the dropped character starts the next line.
  session.send("n next\r");
  EXPECT_EQ(session.read_until(kPrompt), answered("n next", "n next"));
  quit(session);
}

// The screen of a terminal that keeps its rows when resized (the way the
// editor takes it), fed what the program showed before and after.
TEST_F(LineEditing, WideCharactersWrapRightAfterAResize) {
  struct Case {
    unsigned short before, after;
    // Where the prompt's row is cut, and the line's first row begins.
    std::vector<std::string> rows;
  };
  const std::string line = "n " + kSun + kSun + " abcd" + kFace + "efgh" + kSun + "ijk";
  const std::string head = "n " + kSun + kSun + " abcd";
  const Case cases[] = {
      // Narrower than the prompt: the line starts the row after it. The face
      // does not fit at the end of a row and starts the next one.
      {30, 12, {kPrompt.substr(0, 12), head, kFace + "efgh" + kSun + "ijk"}},
      // Wider: the line goes on after the prompt's cut row.
      {20, 40, {kPrompt.substr(0, 20), kPrompt.substr(20) + line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.before) + " to " + std::to_string(c.after));
    PtySession session({}, "", QNET_BINARY, kUtf8);
    session.read_until(kPrompt);
    session.resize(24, c.before);
    session.send("\r");
    session.read_until(kPrompt);
    ScreenModel screen(c.before);
    screen.write(kPrompt);
    session.send(head);
    screen.write(session.read_until("abcd"));
    session.resize(24, c.after);
    screen.resize(c.after);
    session.send(kFace + "efgh" + kSun + "ijk" + kLeft + kLeft + kRight + kRight + "\r");
    std::string shown = session.read_until(kPrompt);
    screen.write(shown.substr(0, shown.find(kNewline + "unexpected text")));
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      EXPECT_EQ(screen.row(row), c.rows[row]) << "row " << row;
    EXPECT_EQ(screen.row(c.rows.size()), "");
    EXPECT_EQ(screen.faults(), std::vector<std::string>{});
    EXPECT_NE(shown.find("unexpected text:  " + line + kNewline), std::string::npos) << shown;
    quit(session);
  }
}

TEST_F(LineEditing, LinesWithControlCharactersStayOutOfTheHistoryFile) {
  ScratchFolder folder;
  const std::vector<std::string> environment = {"QNET_HISTORY=" + folder.path() + "/typed",
                                                "LC_ALL=C.UTF-8"};
  folder.write("typed", "n old\nn a\x04z\n");
  PtySession session({}, folder.path(), QNET_BINARY, environment);
  session.read_until(kPrompt);
  const std::vector<std::string> typed = {std::string("n a\x02") + "b", "n \xff" + kSun, "n \x1a",
                                          "n" + kNextLine};
  for (const std::string& line : typed)
    session.send(line + "\r");
  for (int i = 0; i < 4; ++i)
    session.read_until(kPrompt);
  // Kept for the session: Up brings back the line with Ctrl-B.
  session.send(kUp + kUp + kUp + kUp + "\r");
  std::string shown = session.read_until(kPrompt);
  EXPECT_NE(shown.find(kNewline + "unexpected text:  " + typed[0] + kNewline), std::string::npos)
      << shown;
  quit(session);
  // What an earlier session left with a control character goes too.
  EXPECT_EQ(folder.read("typed"), "n old\nn \xff" + kSun + "\nq\n");
}

}  // namespace
}  // namespace qnet::testing
