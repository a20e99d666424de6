// From a CSV table to rows, classes, scales and the split: the choices
// qnet-prep makes about the columns, and the numbers it writes.
#include "prep/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "prep/case_names.h"
#include "prep/error.h"
#include "prep/files.h"
#include "scales/scale_file.h"

namespace qnet::prep {
namespace {

// The same file name goes to the parser and to make_dataset, so a complaint from either step
// begins with data.csv.
Dataset dataset(const std::string& text, Options options = {}) {
  return make_dataset(parse_csv(text, "data.csv"), options, "data.csv");
}

// Gives the message of a PrepError as a plain string, so that each expected complaint is one
// comparison. Other exceptions pass through and fail the test.
std::string complaint(const std::string& text, Options options = {}) {
  try {
    dataset(text, options);
  } catch (const PrepError& error) {
    return error.what();
  }
  // Returned when nothing was thrown; it equals no expected message, so a missing complaint shows
  // as a mismatch.
  return "no complaint";
}

// The pointers lead into data.rows, so the dataset must outlive the result and its rows must not
// be moved meanwhile.
std::vector<const Row*> every_row(const Dataset& data) {
  std::vector<const Row*> rows;
  // By reference: a copy would leave pointers to a loop variable that is gone.
  for (const Row& row : data.rows)
    rows.push_back(&row);
  return rows;
}

struct TypeCase {
  const char* what;
  std::string column;  // the target column's values, one a line
  ProblemType type;
  std::vector<std::string> labels;
};

class TargetType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TargetType, FollowsTheTargetColumn) {
  std::string text = "x,y\n";
  std::string value;
  int x = 0;
  // The added line feed closes the last value, as the columns are given without one. "b\na\nc\na"
  // becomes the rows "0,b", "1,a", "2,c" and "0,a" under the header "x,y".
  for (char c : GetParam().column + "\n") {
    if (c != '\n') {
      value += c;
      continue;
    }
    // An input that does not count up, which would make it an identifier.
    text += std::to_string(x++ % 3) + "," + value + "\n";
    value.clear();
  }
  Dataset data = dataset(text);
  EXPECT_EQ(data.scales.type, GetParam().type);
  EXPECT_EQ(data.scales.labels, GetParam().labels);
}

// The numbers from 0 to count - 1, one a line, with no line feed at the end: integers(3) is
// "0\n1\n2". The caller puts its own line feed between two such lists.
std::string integers(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    if (i > 0) lines += '\n';
    lines += std::to_string(i);
  }
  return lines;
}

// Integers sort by value: as text, "10" would come before "2" and the class numbers would change.
// The two long columns sit on either side of the limit: twenty different integers, each seen
// twice, are classes, while twenty-one, each seen once, are a function and have no labels.
INSTANTIATE_TEST_SUITE_P(
    Columns, TargetType,
    ::testing::Values(
        TypeCase{"text labels, in text order",
                 "b\na\nc\na",
                 ProblemType::classification,
                 {"a", "b", "c"}},
        TypeCase{"integers, in numeric order",
                 "10\n2\n1\n2",
                 ProblemType::classification,
                 {"1", "2", "10"}},
        TypeCase{"twenty integers are classes", integers(20) + "\n" + integers(20),
                 ProblemType::classification,
                 [] {
                   std::vector<std::string> labels;
                   for (int i = 0; i < 20; ++i)
                     labels.push_back(std::to_string(i));
                   return labels;
                 }()},
        TypeCase{"twenty-one integers are a function", integers(21), ProblemType::function, {}},
        TypeCase{"reals are a function", "0.5\n1\n2", ProblemType::function, {}}),
    named<TypeCase>);

TEST(Targets, AreChosenByNameNumberOrList) {
  const std::string text = "a,b,c,d\n1,2,3,4\n5,6,7,8\n";
  // Returns the column numbers of the targets that make_dataset chose, counted from 1.
  auto targets_of = [&](std::vector<std::string> targets) {
    Options options;
    options.targets = targets;
    // Set because some of the choices below have two targets, which a classification refuses.
    options.type = ProblemType::function;
    std::vector<int> numbers;
    for (const Column& column : dataset(text, options).scales.targets)
      numbers.push_back(column.number);
    return numbers;
  };
  // With no choice given, the last column is the target. A list may be split over several options
  // or joined by commas, and the result is in column order, not in the order given: "c,a" gives 1
  // and 3.
  EXPECT_EQ(targets_of({}), (std::vector<int>{4}));
  EXPECT_EQ(targets_of({"b"}), (std::vector<int>{2}));
  EXPECT_EQ(targets_of({"1"}), (std::vector<int>{1}));
  EXPECT_EQ(targets_of({"c,a"}), (std::vector<int>{1, 3}));
  EXPECT_EQ(targets_of({"d", "2"}), (std::vector<int>{2, 4}));
}

TEST(Targets, ComplaintsNameTheFileAndTheColumn) {
  Options unknown;
  unknown.targets = {"e"};
  EXPECT_EQ(complaint("a,b\n1,2\n", unknown), "data.csv:1: no column e among the 2 columns");
  Options both;
  both.targets = {"a,b"};
  both.type = ProblemType::function;
  EXPECT_EQ(complaint("a,b\n1,2\n", both),
            "data.csv:1: every column is a target: there must be inputs beside them");
  Options two_classes;
  two_classes.targets = {"a", "b"};
  two_classes.type = ProblemType::classification;
  EXPECT_EQ(complaint("a,b,c\n1,2,3\n", two_classes),
            "data.csv:1: a classification has one target column, not 2");
  // The type is forced to function so that "abc" has to be a number; left to detection, text in
  // the target column can make it a classification.
  EXPECT_EQ(complaint("a,b\n1,2\n3,abc\n5,6\n",
                      [] {
                        Options function;
                        function.type = ProblemType::function;
                        return function;
                      }()),
            "data.csv:3: column 2 (b): \"abc\" is not a number");

  // The number in the first line makes it data, so the columns have no names and the message gives
  // only the number 2, with no name in brackets.
  EXPECT_EQ(complaint("1,x\n2,\n"),
            "data.csv:2: column 2: the class is missing (--target COLUMN names another column)");
  EXPECT_EQ(complaint("only\n1\n2\n"),
            "data.csv:2: one column only: there must be inputs beside the target");
  // With only a header there is no record to point at, so the line named is the one after it.
  EXPECT_EQ(complaint("a,b\n"), "data.csv:2: no data rows");
}

struct ScalingCase {
  Scaling scaling;
  std::string patterns;
};

class ScaledPatterns : public ::testing::TestWithParam<ScalingCase> {};

// Column a has a missing value, column b is constant.
TEST_P(ScaledPatterns, AreWrittenOnePerLineWithTheirClassAndLine) {
  Options options;
  options.scaling = GetParam().scaling;
  Dataset data = dataset("a,b,y\n1,5,p\n3,5,q\n,5,p\n", options);
  std::vector<const Row*> rows = every_row(data);
  // Must come before pattern_text, which writes the inputs with the centres and spreads that this
  // call works out from the rows.
  compute_scales(data.scales, rows);
  EXPECT_EQ(pattern_text(rows, data.scales, {"three rows"}),
            "* three rows\n" + GetParam().patterns);
}

// For a, the known values 1 and 3 have mean 2 and standard deviation 1 (dividing by the count),
// giving -1 and 1; minmax gives 0 and 1, symmetric -1 and 1. A constant column becomes 0 instead
// of a division by zero, except under none, which leaves 5. The missing value is written as x in
// each scaling. The class number, 1 for p and 2 for q, follows the inputs.
INSTANTIATE_TEST_SUITE_P(Scalings, ScaledPatterns,
                         ::testing::Values(ScalingCase{Scaling::standard,
                                                       "-1 0   1  * p, line 2\n"
                                                       "1 0   2  * q, line 3\n"
                                                       "x 0   1  * p, line 4\n"},
                                           ScalingCase{Scaling::minmax,
                                                       "0 0   1  * p, line 2\n"
                                                       "1 0   2  * q, line 3\n"
                                                       "x 0   1  * p, line 4\n"},
                                           ScalingCase{Scaling::symmetric,
                                                       "-1 0   1  * p, line 2\n"
                                                       "1 0   2  * q, line 3\n"
                                                       "x 0   1  * p, line 4\n"},
                                           ScalingCase{Scaling::none,
                                                       "1 5   1  * p, line 2\n"
                                                       "3 5   2  * q, line 3\n"
                                                       "x 5   1  * p, line 4\n"}),
                         [](const auto& info) { return scaling_name(info.param.scaling); });

TEST(ScaledPatterns, FunctionTargetsGoToZeroToOne) {
  Options options;
  options.type = ProblemType::function;
  options.targets = {"t", "u"};
  Dataset data = dataset("a,t,u\n1,10,-1\n2,20,-1\n3,30,-1\n", options);
  std::vector<const Row*> rows = every_row(data);
  compute_scales(data.scales, rows);
  // Inputs 1, 2, 3 have mean 2 and deviation sqrt(2/3), about 0.8165, so the ends become -1.22474
  // and 1.22474. Target t maps 10 to 30 onto 0 to 1, so 20 gives 0.5; the constant u gives 0. With
  // no heading the text starts at the first pattern, and with no classes the comment holds only
  // the line.
  EXPECT_EQ(pattern_text(rows, data.scales, {}),
            "-1.22474   0 0  * line 2\n0   0.5 0  * line 3\n1.22474   1 0  * line 4\n");
}

TEST(ScaledPatterns, LongPatternsWrapAndEveryLineFitsTheReader) {
  std::string header, row;
  for (int i = 0; i < 64; ++i) {
    header.append("c").append(std::to_string(i)).append(",");
    row.append(std::to_string(i % 7 - 3)).append(".123456789,");
  }
  std::string label = "\"" + std::string(300, 'L') + "\nmore\"";
  Dataset data = dataset(header + "y\n" + row + label + "\n" + row + "b\n" + row + "b\n");
  std::vector<const Row*> rows = every_row(data);
  // Called with no rows at all: that must be accepted, and the patterns must still come out.
  compute_scales(data.scales, {});
  std::string text = pattern_text(rows, data.scales, {std::string(400, 'H')});
  size_t start = 0, lines = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The length leaves out the line feed. The message shows just the first 40 characters, enough
    // to tell which line is too long.
    EXPECT_LE(end - start, kLongestReadLine) << text.substr(start, 40);
    start = end + 1;
    ++lines;
  }
  // The heading, then three patterns of 64 values, eight lines of values each.
  EXPECT_EQ(lines, 1u + 3 * 8);
  // Only 200 of the label's 300 letters are looked for, which leaves room for the label to be cut
  // to fit the line.
  EXPECT_NE(text.find("   1  * " + std::string(200, 'L')), std::string::npos);
  EXPECT_NE(text.find("   2  * b, line 4\n"), std::string::npos);
}

TEST(Split, KeepsEachClassShareAndDependsOnlyOnTheSeed) {
  std::string text = "x,y\n";
  std::map<std::string, int> sizes = {{"a", 10}, {"b", 20}, {"c", 3}, {"d", 1}};
  for (const auto& [label, size] : sizes) {
    // x starts again at 0 for each label, so the column as a whole does not count up like an
    // identifier.
    for (int i = 0; i < size; ++i)
      text += std::to_string(i) + "," + label + "\n";
  }
  Dataset data = dataset(text);
  auto test_lines = [&](const Split& split) {
    std::vector<int> lines;
    for (const Row* row : split.test)
      lines.push_back(row->line);
    return lines;
  };
  Split split = split_rows(data, 0.3, 1);
  // Counts the test rows of each class. Class numbers start at 1 and labels at index 0, hence the
  // subtraction. A class with no test row gets no entry, which is why d is absent from the
  // expected map.
  std::map<std::string, int> in_test;
  for (const Row* row : split.test)
    ++in_test[data.scales.labels[row->class_number - 1]];
  // 0.3 of each class, rounded; the single row of d stays for training.
  EXPECT_EQ(in_test, (std::map<std::string, int>{{"a", 3}, {"b", 6}, {"c", 1}}));
  EXPECT_EQ(split.training.size() + split.test.size(), data.rows.size());
  // The elements are pointers, so this compares addresses, which follow the order of the file when
  // the rows lie one after another. The test set keeps that order; the training set, checked next,
  // is shuffled.
  EXPECT_TRUE(std::is_sorted(split.test.begin(), split.test.end()));
  EXPECT_FALSE(std::is_sorted(split.training.begin(), split.training.end()));
  EXPECT_EQ(test_lines(split_rows(data, 0.3, 1)), test_lines(split));
  // Another seed must pick other rows, not merely shuffle the training set differently, since only
  // the test lines are compared.
  EXPECT_NE(test_lines(split_rows(data, 0.3, 2)), test_lines(split));
  EXPECT_TRUE(split_rows(data, 0, 1).test.empty());
  // At 0.99 each class would round to all of its rows, 9.9 to 10 and 2.97 to 3, yet one row of
  // each stays for training: four rows for four classes.
  EXPECT_EQ(split_rows(data, 0.99, 1).training.size(), sizes.size());
}

TEST(ScaleFile, ReadsBackWhatItWrote) {
  Scales scales;
  scales.type = ProblemType::classification;
  scales.scaling = Scaling::symmetric;
  scales.source = "odd \"name\".csv";
  scales.column_count = 3;
  scales.has_header = true;
  // Chosen to be hard to write as text: names with quotes, a backslash, a tab and a line feed, in
  // a format that is read line by line, and numbers with no short exact decimal form. Inputs 1 and
  // 3 around target 2 show that column numbers are stored and not taken from the order of the
  // lines.
  scales.inputs = {{1, "a \"quoted\" \\ name", 0.1, 1.0 / 3},
                   {3, "tab\there\nnewline", -2e-300, 7}};
  scales.targets = {{2, "class", 0, 1}};
  scales.labels = {"one", "two words", "\"three\""};
  Scales back = parse_scale_file(scale_file_text(scales), "s.scale");
  EXPECT_EQ(back.type, scales.type);
  EXPECT_EQ(back.scaling, scales.scaling);
  EXPECT_EQ(back.column_count, 3);
  EXPECT_TRUE(back.has_header);
  ASSERT_EQ(back.inputs.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.inputs[i].number, scales.inputs[i].number);
    EXPECT_EQ(back.inputs[i].name, scales.inputs[i].name);
    // Exact equality on purpose: 1.0 / 3 written with six digits would come back as 0.333333 and
    // fail, and the new rows would be scaled differently from the training rows.
    EXPECT_EQ(back.inputs[i].centre, scales.inputs[i].centre);
    EXPECT_EQ(back.inputs[i].spread, scales.inputs[i].spread);
  }
  EXPECT_EQ(back.targets.front().number, 2);
  EXPECT_EQ(back.labels, scales.labels);
}

TEST(ScaleFile, ComplaintsNameTheLine) {
  const std::string head = "qnet-prep-scale 1\ntype classification\ncolumns 2\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "s.scale:1: not a scale file of qnet-prep"},
      {"a,b\n1,2\n", "s.scale:1: not a scale file of qnet-prep"},
      {head + "input 1 0 1\n", "s.scale:4: a quoted name is missing"},
      {head + "input 1 0 0 \"a\"\n", "s.scale:4: a spread of 0"},
      {head + "input 3 0 1 \"a\"\n", "s.scale:4: column 3 is not among the 2 columns"},
      {head + "input 1 zero 1 \"a\"\n", "s.scale:4: \"zero\" is not a number"},
      {head + "input 1 0 1 \"a\" more\n", "s.scale:4: unexpected text at the end of the line"},
      {head + "weight 1\n", "s.scale:4: unknown line weight"},
      {head + "class 2 \"b\"\n", "s.scale:4: class 2 out of order"},
      {head + "input 1 0 1 \"a\"\n", "s.scale:4: the scale file is incomplete"},
  };
  for (const auto& [text, error] : cases) {
    try {
      parse_scale_file(text, "s.scale");
      // ADD_FAILURE and not FAIL, so the loop goes on and the remaining cases are still checked.
      ADD_FAILURE() << "no complaint for:\n" << text;
    } catch (const ScaleFileError& e) {
      EXPECT_EQ(std::string(e.what()), error) << text;
    }
  }
}

}  // namespace
}  // namespace qnet::prep
