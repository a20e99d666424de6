#include "help/help_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/at_terminal.h"
#include "support/fakes.h"

namespace qnet {
namespace {

using testing::kPrompt;
using testing::Session;

// What one h line prints, between its echo and the next prompt.
std::string help_output(const std::string& line) {
  Session session(line + "\nq\n");
  std::string out = session.run();
  std::string head = kPrompt + line + "\n";
  std::string tail = kPrompt + "q\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  return out.substr(head.size(), out.size() - head.size() - tail.size());
}

std::string screen_c() {
  Session session("C\nq\n");
  std::string out = session.run();
  std::string head = kPrompt + "C\n";
  return out.substr(head.size(), out.size() - head.size() - kPrompt.size() - 2);
}

struct Topic {
  std::string code;
  // The lines the topic must show, each as one call prints it, in order.
  std::vector<std::string> quoted;
};

const Topic kTopics[] = {
    {"1",
     {"Understanding the Menus\n\n", "More?\n",
      "f b -         ring the bell when training is finished; {+-}\n",
      "f c +         make a copy of screen i/o on the file copy; {+-}\n",
      "f e -         echo input; {+-}\n",
      "f i r         format for reading input and output patterns; {cr}         h fi\n\n",
      "plus there is more that has been deleted but these four lines show enough.\n",
      "e <real1> <real2>\n", "sw <filename>    save weights to <filename>\n", "e 0 0.7\n\n"}},
    {"2",
     {"0.4  0.3   0.33 0.21    1  * this is a class 1 pattern\n",
      "0.55 0.32 -0.09 0.20    2  * this is a class 2 pattern\n",
      "0.11 0.23 -0.97 0.45    3  * this is a class 3 pattern\n\n"}},
    {"3",
     {"  -1.588   -1.650     0.365     0.188     0.962   -1.543\n",
      "  -1.182   -0.926     0.992     0.188     1.140   -1.372\n",
      "  -2.650   -1.650     3.501     0.188    -0.566   -1.201\n\n"}},
    {"4", {"m 4 3 2\n\n"}},
    {"5",
     {"f p c   * the problem type is classification\n\n",
      "rt train   * rt is for read training\n\n\n", "tf test    * tf is for test file\n\n\n",
      "For other ways to read in data see the manual.\n\n"}},
    {"6",
     {"ci   * ci for clear and initialize\n",
      "   10     49.04 %  49.04 % 0.47063      62.50 %  62.50 % 0.38221 \n",
      "   20     70.19 %  73.08 % 0.38548      77.88 %  77.88 % 0.38063 \n",
      "   30     76.92 %  76.92 % 0.34943      77.88 %  80.77 % 0.33282 \n"}},
    {"7", {"qnet xor\n"}},
    {"8",
     {"In DOS and UNIX type `q' at the command line prompt.\n\n",
      "In DOS you can hit the escape key to stop a training run.\n\n"}},
};

TEST(Help, TopicsShowTheirQuotedLinesInOrder) {
  for (const Topic& topic : kTopics) {
    SCOPED_TRACE("h" + topic.code);
    std::string out = help_output("h" + topic.code);
    // Each quoted text stands on lines of its own.
    std::size_t at = 0;
    for (const std::string& line : topic.quoted) {
      std::size_t found = out.find("\n" + line, at);
      ASSERT_NE(found, std::string::npos) << line << "\nin\n" << out;
      at = found + line.size();
    }
  }
}

TEST(Help, TopicsBeginAndEndAsListed) {
  for (const Topic& topic : kTopics) {
    SCOPED_TRACE("h" + topic.code);
    std::string out = help_output("h" + topic.code);
    bool framed = topic.code == "6" || topic.code == "7";
    // Only 6 and 7 open with an empty line of their own and close with one
    // more; only 1 shows its title.
    EXPECT_EQ(out.substr(0, 2) == "\n\n", framed);
    EXPECT_EQ(out.find("Understanding the Menus\n\n") == 1, topic.code == "1");
    if (framed) {
      EXPECT_EQ(out.substr(out.size() - 3), ".\n\n");
    }
    if (topic.code != "1" && topic.code != "5" && !framed) {
      EXPECT_NE(out.substr(out.size() - 2), "\n\n");
    }
  }
}

TEST(Help, FormatHelpsAreExact) {
  const std::string fi =
      "\ni c will read pattern values using compressed format.\n"
      "i r will read pattern values as reals.\n\n\n";
  EXPECT_EQ(help_output("h fi"), fi);
  EXPECT_EQ(help_output("h f i"), fi);
  EXPECT_EQ(help_output("h   f   i  extra words"), fi);
  EXPECT_EQ(help_output("h fB"),
            "\nB <int1> <int2> ... <inti> ... <int20> puts a carriage return\n"
            "          after each <inti> values when the output format is real\n"
            "          and inserts a blank after each <inti> value if the\n"
            "          format is condensed.\n\n\n");
  EXPECT_EQ(help_output("h fo"),
            "\no a will write node values as analog compressed.\n"
            "o c will write node values as compressed.\n"
            "o e will write node values with e notation.\n"
            "o r will write node values as real.\n\n\n");
  EXPECT_EQ(help_output("h fp"),
            "\np c will read patterns in the classification format.\n"
            "p g will accept general patterns.\n\n\n");
}

TEST(Help, OtherInputShowsTheCommandGroups) {
  std::string groups(1, '\n');
  groups += screen_c();
  ASSERT_EQ(groups.substr(0, 9), "\n\nScreen ");
  for (const std::string line : {"h", "h 9", "h F", "h x", "h 0", "h   *"}) {
    EXPECT_EQ(help_output(line), groups) << line;
  }
  EXPECT_EQ(help_output("h f"), "\nunexpected text:  \n\n");
  EXPECT_EQ(help_output("h f z"), "\nunexpected text:  z\n\n");
  EXPECT_EQ(help_output("h fF more"), "\nunexpected text:  F more\n\n");
  EXPECT_EQ(help_output("h3 and further words"), help_output("h3"));
}

// A line feed after h is not skipped: the next line is a command of its own.
TEST(Help, TheTopicMustStandOnTheSameLine) {
  Session session("h\n1\nq\n");
  std::string out = session.run();
  EXPECT_EQ(
      out, kPrompt + "h\n\n" + screen_c() + kPrompt + "1\nthere is no network\n" + kPrompt + "q\n");
}

// At a terminal: a q at "More?" drops only the rest of the line being
// printed, and the topic goes on.
TEST(Help, QuitAtMoreDropsOnlyTheLineBeingPrinted) {
  // With two lines a page the first prompt comes inside the title's call,
  // "Understanding the Menus\n\n", after its first line feed.
  std::string out = testing::run_at_terminal("h1\rqcq\r", 2);
  std::string expected = testing::run_at_terminal("h1\rq\r", 0);
  const std::string& more = testing::kMoreShown;
  std::size_t title = expected.find("Understanding the Menus\n\n");
  ASSERT_NE(title, std::string::npos);
  std::size_t after_title = title + std::string("Understanding the Menus\n").size();
  expected.replace(after_title, 1, more);
  // The count stays at the prompt: two line feeds on, it asks again.
  std::size_t next = expected.find('\n', after_title + more.size());
  next = expected.find('\n', next + 1);
  expected.insert(next + 1, more);
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qnet
