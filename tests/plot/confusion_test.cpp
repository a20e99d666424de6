// The confusion matrix read from a report of qnet-predict: the matrix among
// the rest of the report, its labels as CSV quotes them, and what is not one.
#include "plot/confusion.h"

#include <gtest/gtest.h>

#include <string>

#include "plot/programs.h"

namespace qnet::plot {
namespace {

#ifdef QNET_PLOT_WITH_PREP
// The counts add up to 7 and the diagonal to 2 + 3 + 0 = 5, in keeping with "5 of 7". The last
// line looks like a row for west but follows the empty line that ends the matrix, so its nines
// must not be read.
constexpr const char* kReport =
    "qnet-predict: 7 patterns of places.csv\n"
    "right: 5 of 7\n"
    "\n"
    "confusion matrix (rows: true label, columns: predicted label):\n"
    ",west,\"north, far\",\"say \"\"east\"\"\"\n"
    "west,2,1,0\n"
    "\"north, far\",0,3,0\n"
    "\"say \"\"east\"\"\",1,0,0\n"
    "\n"
    "west,9,9,9\n";

TEST(Confusion, TheMatrixIsReadFromAmongTheReport) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CRLF" : "LF");
    std::string text;
    for (const char* c = kReport; *c != 0; ++c) {
      // The carriage return goes in before the line feed is copied, which turns every line end
      // into CR LF. The results must be the same, with no stray return in a last label or count.
      if (*c == '\n' && crlf) text.push_back('\r');
      text.push_back(*c);
    }
    Confusion confusion;
    std::string error;
    ASSERT_TRUE(read_confusion(text, "r.txt", confusion, error)) << error;
    // Labels come back without their CSV quoting: the comma inside stays, and a doubled quote
    // becomes one.
    const std::vector<std::string> labels = {"west", "north, far", "say \"east\""};
    EXPECT_EQ(confusion.predicted, labels);
    EXPECT_EQ(confusion.truth, labels);
    // Rows are true labels and columns predicted ones: the 1 in the first row is a west pattern
    // taken for "north, far".
    const std::vector<std::vector<std::int64_t>> counts = {{2, 1, 0}, {0, 3, 0}, {1, 0, 0}};
    EXPECT_EQ(confusion.counts, counts);
  }
  // Labels that are numbers, as the digits' are, and no empty line at the end.
  Confusion digits;
  std::string error;
  ASSERT_TRUE(
      read_confusion(std::string(kConfusionHeading) + "\n,0,1\n0,5,1\n1,0,7", "d", digits, error))
      << error;
  EXPECT_EQ(digits.predicted, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(digits.counts, (std::vector<std::vector<std::int64_t>>{{5, 1}, {0, 7}}));
}

TEST(Confusion, WhatIsNotAMatrixSaysWhere) {
  const std::string heading = std::string("report\n") + std::string(kConfusionHeading) + "\n";
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"right: 5 of 7\n",
       "r: no confusion matrix (no line \"" + std::string(kConfusionHeading) + "\")"},
      {heading + "\nlater\n", "r:3: the confusion matrix is empty"},
      {heading + ",a,b\na,1,2\nb,3,x\n", "r:5: not a count: x"},
      {heading + ",a,b\na,1,2\nb,3,-4\n", "r:5: not a count: -4"},
      {heading + ",a,b\na,1,2\nb,3\n", "r:5: 2 fields, expected 3"},
      {heading + ",a,b\n", "r:3: no line for a true label follows the header"},
      {heading + ",a,b\na,\"1,2\n", "r:4: a quoted field is not closed at the end of the file"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.text);
    Confusion confusion;
    std::string error;
    EXPECT_FALSE(read_confusion(test.text, "r", confusion, error));
    EXPECT_EQ(error, test.error);
  }
}

TEST(Confusion, TheProgramDrawsTheReportAndNamesTheDataFromTheScaleFile) {
  testing::Scratch scratch("confusion");
  testing::write_file(scratch / "places.report", kReport);
  // Only west is listed as a class here, so the other labels found in the picture must come from
  // the report itself.
  testing::write_file(scratch / "places.scale",
                      "qnet-prep-scale 1\ntype classification\nscale standard\ncolumns 2\n"
                      "header yes\ninput 1 0 1 \"x\"\ntarget 2 0 1 \"place\"\nclass 1 \"west\"\n");
  testing::Ran ran =
      testing::run_in(scratch.path(), testing::plot_program() + " confusion places.report");
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Quotes in a label are escaped for the SVG. The share right is worked out from the counts: 5 /
  // 7 is 71.4%.
  for (const char* text : {"<title>Confusion matrix of places</title>", ">north, far</text>",
                           ">say &quot;east&quot;</text>", "7 patterns, 71.4% right"}) {
    EXPECT_NE(ran.out.find(text), std::string::npos) << text;
  }
  testing::write_file(scratch / "plain.txt", "right: 5 of 7\n");
  ran = testing::run_in(scratch.path(), testing::plot_program() + " confusion plain.txt");
  EXPECT_EQ(ran.status, 1);
  // The first 46 characters end just before the quoted heading, so this check does not depend on
  // its wording.
  EXPECT_EQ(ran.err.substr(0, 46), "qnet-plot: plain.txt: no confusion matrix (no ");
}
#endif

}  // namespace
}  // namespace qnet::plot
