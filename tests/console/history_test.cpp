// The history of typed lines and what its file holds.
#include "console/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qnet::testing {
namespace {

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(History, ReadsAFileCuttingLongLinesAndKeepingTheLastThousand) {
  History history;
  history.read("m 2 3 2\r\n\n" + std::string(300, 'n') + "\nlast", 256);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.line(0), "m 2 3 2");
  EXPECT_EQ(history.line(1), std::string(256, 'n'));
  EXPECT_EQ(history.line(2), "last");
  EXPECT_FALSE(history.changed());

  history.read(numbered_lines(1, 1500), 256);
  ASSERT_EQ(history.size(), History::kLimit);
  EXPECT_EQ(history.line(0), "line 501");
  EXPECT_EQ(history.line(999), "line 1500");
}

TEST(History, KeepsNeitherEmptyLinesNorARepeatOfTheLast) {
  History history;
  for (const char* line : {"a", "", "a", "b", "a"})
    history.add(line);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.line(0), "a");
  EXPECT_EQ(history.line(1), "b");
  EXPECT_EQ(history.line(2), "a");
}

TEST(History, TheFileGetsWhatItHoldsNowAndThisSessionsLines) {
  History history;
  history.read("old 1\nold 2\n", 256);
  history.add("mine");
  // A line with a line feed typed into it would make two in the file.
  history.add("split\nin two");
  EXPECT_TRUE(history.changed());
  // Another session has written the file meanwhile.
  EXPECT_EQ(history.file_text("old 1\nold 2\ntheirs"), "old 1\nold 2\ntheirs\nmine\n");

  History long_session;
  for (int i = 1; i <= 1200; ++i)
    long_session.add("typed " + std::to_string(i));
  std::string text = long_session.file_text(numbered_lines(1, 10));
  EXPECT_EQ(text.substr(0, text.find('\n')), "typed 201");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
}

}  // namespace
}  // namespace qnet::testing
