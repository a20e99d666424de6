// The real qnet-prep on real files in a scratch folder: its exit status, its
// complaints, the files it leaves (or does not), and qnet on what it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "patterns/pattern_writer.h"
#include "prep/case_names.h"
#include "prep/numbers.h"
#include "prep/prep_scratch.h"
#include "scales/scale_file.h"
#include "support/disk_files.h"
#include "version.h"

namespace qnet::prep {
namespace {

namespace fs = std::filesystem;
using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

using qnet::testing::FailureCase;

// Runs the real qnet-prep by its command line and compares exit status, both output streams and
// the files left behind with expected text. PrepFailures covers refusals, NewRows covers --apply
// with a ready-made scale file, and PrepRun covers single runs, some of them going on to a qnet
// session on the result. Inputs are written or copied into folder_, the program runs there, and
// its files are read back. Where later steps need the files of an earlier run, that run's status
// is checked with ASSERT, so the test stops there.
class PrepFailures : public ScratchFolder, public ::testing::WithParamInterface<FailureCase> {};

// Well-formed data, so that the one case using it can fail only for its output folder.
const std::string good_csv = "a,b,class\n1,2,p\n3,4,q\n5,6,p\n7,8,q\n";
// An input line gives the column, the value taken away, the divisor and the name. So 1 in column a
// becomes (1 - 4) / 2 = -1.5, and 2 in column b becomes (2 - 5) / 2 = -1.5. The round numbers keep
// expected patterns easy to work out by hand; changing them changes the patterns expected in the
// NewRows cases too.
const std::string good_scale = [] {
  return std::string(
             "qnet-prep-scale 1\ntype classification\nscale standard\ncolumns 3\nheader yes\n") +
         "input 1 4 2 \"a\"\ninput 2 5 2 \"b\"\ntarget 3 0 1 \"class\"\nclass 1 \"p\"\nclass 2 "
         "\"q\"\n";
}();

TEST_P(PrepFailures, ComplainOnStandardErrorAndLeaveNoFile) {
  const FailureCase& c = GetParam();
  for (const auto& [name, text] : c.files)
    write_disk_file(folder_ / name, text);
  // Taken after the inputs are written and before the run, so a partly written output or a
  // leftover temporary file shows up as a difference. Only names are compared, not contents.
  std::set<std::string> before = files();
  qnet::testing::expect_complaint(prep(c.arguments), c, "qnet-prep");
  EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepFailures,
    ::testing::Values(
        FailureCase{"a ragged row",
                    {{"wine.csv", "a,b,c\n1,2,p\n3,4,q\n5,6,7,p\n"}},
                    "wine.csv",
                    1,
                    "wine.csv:4: 4 fields, expected 3\n"},
        FailureCase{"a text where the scale file has a number",
                    {{"d.scale", good_scale}, {"new.csv", "a,b,class\n1,2,p\n3,four,q\n"}},
                    "--apply d.scale new.csv",
                    1,
                    "new.csv:3: column 2 (b): \"four\" is not a number\n"},
        FailureCase{"a value qnet cannot read",
                    {{"d.csv", "a,b,c\n1,2,p\n-40000,4,q\n5,6,p\n"}},
                    "--scale none d.csv",
                    1,
                    "d.csv:3: column 1 (a): -40000 becomes -40000, outside the values qnet "
                    "reads (-32767 to 3.4e+38)\n"},
        FailureCase{"no such file", {}, "none.csv", 1, "none.csv: No such file or directory\n"},
        FailureCase{"an empty file", {{"e.csv", ""}}, "e.csv", 1, "e.csv:1: no records\n"},
        FailureCase{"a folder that is not there",
                    {{"d.csv", good_csv}},
                    "--out missing/d d.csv",
                    1,
                    "missing/d.train: No such file or directory\n"},
        FailureCase{"a label the scale file does not know",
                    {{"d.scale", good_scale}, {"new.csv", "a,b,class\n1,2,p\n3,4,r\n"}},
                    "--apply d.scale new.csv",
                    1,
                    "new.csv:3: column 3 (class): the class r is not among the 2 classes of the "
                    "scale file\n"},
        FailureCase{"other columns than the scale file's",
                    {{"d.scale", good_scale}, {"new.csv", "a,c,class\n1,2,p\n"}},
                    "--apply d.scale new.csv",
                    1,
                    "new.csv:1: no column b, which the scale file has\n"},
        FailureCase{"a column the scale file does not have",
                    {{"d.scale", good_scale}, {"new.csv", "a,b,class,d\n1,2,p,4\n"}},
                    "--apply d.scale new.csv",
                    1,
                    "new.csv:1: column 4 (d) is not among the columns of the scale file\n"},
        FailureCase{"without a header, neither all columns nor the inputs",
                    {{"d.scale", good_scale}, {"new.csv", "\n1,2,p,4\n"}},
                    "--apply d.scale new.csv",
                    1,
                    "new.csv:2: 4 columns, the scale file has 3 (2 without the target)\n"},
        FailureCase{"an unknown option",
                    {},
                    "--frobnicate d.csv",
                    2,
                    "qnet-prep: unknown option --frobnicate\n"},
        FailureCase{"a test fraction of 1",
                    {},
                    "--test 1 d.csv",
                    2,
                    "qnet-prep: bad value for --test: 1\n"},
        FailureCase{"an unknown scaling",
                    {},
                    "--scale=log d.csv",
                    2,
                    "qnet-prep: bad value for --scale: log\n"},
        FailureCase{"no CSV file", {}, "--seed 3", 2, "qnet-prep: no CSV file named\n"}),
    named<FailureCase>);

using PrepRun = ScratchFolder;

TEST_F(PrepRun, HelpAndVersionGoToStandardOutput) {
  Outcome help = prep("--help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 matches only at the very start, so the option list below the usage line
  // can change without touching this test.
  EXPECT_EQ(help.out.rfind("usage: qnet-prep [options] DATA.csv\n", 0), 0u);
  EXPECT_EQ(prep("-h").out, help.out);
  Outcome version = prep("--version");
  EXPECT_EQ(version.status, 0);
  // QNET_VERSION is a string literal joined at compile time, so a new version number needs no edit
  // here.
  EXPECT_EQ(version.out, "qnet-prep " QNET_VERSION "\n");
}

// The pattern lines of a file, heading comments left out, in sorted order.
std::vector<std::string> pattern_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // Only lines that begin with a star and a space are dropped. A comment at the end of a pattern,
  // such as its label and line number, stays and is compared too.
  while (std::getline(in, line))
    if (line.rfind("* ", 0) != 0) lines.push_back(line);
  // Sorting lets two files match when they hold the same patterns in a different order. Repeated
  // lines are kept, so a pattern written twice in one file and once in the other still fails.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(PrepRun, ApplyingTheScaleFileGivesTheSamePatterns) {
  fs::copy(fs::path(QNET_SOURCE_DIR) / "tests/prep/data/points.csv", folder_);
  // With --test 0 all 30 rows go to points.train, which therefore holds the same rows as applying
  // the scale file to the whole CSV file does. With a share held back the two could not be equal.
  ASSERT_EQ(prep("--test 0 points.csv").status, 0);
  EXPECT_FALSE(fs::exists(folder_ / "points.test"));
  Outcome applied = prep("--apply points.scale --out again points.csv");
  ASSERT_EQ(applied.status, 0) << applied.errors;
  EXPECT_EQ(applied.out, "wrote again.pat: 30 patterns\n");
  std::vector<std::string> trained = pattern_lines(read_disk_file(folder_ / "points.train"));
  // Without this count, two files that both lacked patterns would compare as equal.
  EXPECT_EQ(trained.size(), 30u);
  EXPECT_EQ(pattern_lines(read_disk_file(folder_ / "again.pat")), trained);
}

struct ApplyCase {
  const char* what;
  // The text is also searched for the word classification, which decides the kind of network qnet
  // is given to read the patterns.
  std::string scale;
  std::string csv;
  std::string patterns;  // the pattern lines of new.pat
  // Matched against the heading with its lines joined by single spaces, so it is written as
  // running text, wherever the file breaks its lines.
  std::string note;      // what the heading says of the targets
};

class NewRows : public ScratchFolder, public ::testing::WithParamInterface<ApplyCase> {};

// For minmax the two numbers of an input are its range: with 0 to 10, a = 2 becomes 0.2 and b = 5
// becomes 0.5.
const std::string function_scale =
    "qnet-prep-scale 1\ntype function\nscale minmax\ncolumns 3\nheader yes\n"
    "input 1 0 10 \"a\"\ninput 2 0 10 \"b\"\ntarget 3 0 100 \"y\"\n";

// New rows reach qnet's test set whatever their columns' order, with or
// without a header and with or without their target.
TEST_P(NewRows, AreScaledByTheScaleFileAndReadByQnet) {
  const ApplyCase& c = GetParam();
  write_disk_file(folder_ / "d.scale", c.scale);
  write_disk_file(folder_ / "new.csv", c.csv);
  Outcome applied = prep("--apply d.scale new.csv");
  ASSERT_EQ(applied.status, 0) << applied.errors;
  const std::string written = read_disk_file(folder_ / "new.pat");
  std::string heading, lines;
  std::istringstream in(written);
  // Splits the file in two: heading lines lose their star and are joined by spaces, so a sentence
  // wrapped over two lines can still be found; everything else goes to lines, which must equal the
  // expected patterns exactly. A stray blank line would therefore fail the test.
  for (std::string line; std::getline(in, line);)
    (line.rfind("* ", 0) == 0 ? heading += line.substr(2) + " " : lines += line + "\n");
  EXPECT_EQ(lines, c.patterns);
  EXPECT_NE(heading.find(c.note), std::string::npos) << heading;

  const bool classification = c.scale.find("classification") != std::string::npos;
  // Both scale files have two inputs, but the last layer differs: two outputs for the classes p
  // and q, one for the target y. The format line differs as well, since a pattern ends with a
  // class number in one kind and with target values in the other.
  write_disk_file(
      folder_ / "read.qnet",
      std::string(classification ? "f p c\nm 2 2 2\n" : "f p g\nm 2 2 1\n") + "tf new.pat\nq\n");
  Outcome session = run(QNET_BINARY, "read.qnet");
  // Each expected pattern takes one line, so the newlines give the number qnet should report.
  const size_t count = std::count(c.patterns.begin(), c.patterns.end(), '\n');
  EXPECT_NE(session.out.find(std::to_string(count) + " test patterns read\n"), std::string::npos)
      << session.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewRows,
    ::testing::Values(
        ApplyCase{"by name in another order, the target left out", good_scale, "b,a\n2,1\n4,3\n",
                  "-1.5 -1.5   1  * no target, line 2\n-0.5 -0.5   1  * no target, line 3\n",
                  "These rows have no target: each pattern ends with class 1 as a placeholder."},
        ApplyCase{"an empty target beside a given one", good_scale, "a,b,class\n1,2,\n3,4,q\n",
                  "-1.5 -1.5   1  * no target, line 2\n-0.5 -0.5   2  * q, line 3\n",
                  "Rows without a target: 1; their patterns end with class 1 as a "
                  "placeholder, and their comment says \"no target\"."},
        ApplyCase{"no header and no target", good_scale, "1,2\n3,4\n",
                  "-1.5 -1.5   1  * no target, line 1\n-0.5 -0.5   1  * no target, line 2\n",
                  "each pattern ends with class 1 as a placeholder."},
        ApplyCase{"no header, every column", good_scale, "3,4,q\n", "-0.5 -0.5   2  * q, line 1\n",
                  "then its class number, 1 to 2."},
        ApplyCase{"a function's target left out", function_scale, "b,a\n5,2\n",
                  "0.2 0.5   0  * no target, line 2\n",
                  "each pattern ends with 0 for each target as a placeholder."}),
    named<ApplyCase>);

// The line that says what to run next names qnet as qnet-prep was run: by the
// same folder, made absolute when a cd comes first, or by the PATH.
TEST_F(PrepRun, TheNextLineNamesQnetAsQnetPrepWasRun) {
  fs::copy(fs::path(QNET_SOURCE_DIR) / "tests/prep/data/points.csv", folder_);
  // The spaces in both folder names make the quotes in the printed line necessary; unquoted, the
  // shell would split the paths.
  fs::create_directories(folder_ / "my tools");
  fs::create_directories(folder_ / "my data");
  // Links stand in for an installed pair of programs. The expected lines name the link's folder,
  // so the program must not print the place the link leads to.
  fs::create_symlink(QNET_PREP_BINARY, folder_ / "my tools/qnet-prep");
  fs::create_symlink(QNET_BINARY, folder_ / "my tools/qnet");
  const std::string tools = (folder_ / "my tools").string();
  struct Case {
    std::string command;
    std::string next;
  };
  // The second case changes folder in the command itself, so its relative path to qnet still holds
  // afterwards. In the third the printed line has its own cd, after which a relative path would
  // point elsewhere, hence the absolute one. In the last the program was found by the PATH, so the
  // bare name is enough.
  const Case cases[] = {
      {"'my tools/qnet-prep' points.csv", "next:  'my tools/qnet' points.qnet\n"},
      {"cd 'my data' && '../my tools/qnet-prep' ../points.csv --out here",
       "next:  '../my tools/qnet' here.qnet\n"},
      {"'my tools/qnet-prep' points.csv --out 'my data/points'",
       "next:  cd 'my data/' && '" + tools + "/qnet' points.qnet\n"},
      {"PATH=\"" + tools + ":$PATH\" qnet-prep points.csv", "next:  qnet points.qnet\n"},
  };
  for (const Case& c : cases) {
    Outcome prepared = shell(c.command);
    ASSERT_EQ(prepared.status, 0) << c.command << "\n" << prepared.errors;
    // Compares from the last "next:" to the end of the output, so anything printed after that line
    // fails too.
    EXPECT_EQ(prepared.out.substr(prepared.out.rfind("next:")), c.next) << c.command;
  }
  // What the line says runs.
  Outcome session = shell("cd 'my data/' && '" + tools + "/qnet' --batch points.qnet");
  // This run needs the points.qnet that the third case left in 'my data'.
  EXPECT_EQ(session.status, 0) << session.out;
}

// From the CSV file to a trained network: qnet-prep, then qnet on the starter file.
TEST_F(PrepRun, TheStarterFileTrainsAndReports) {
  fs::copy(fs::path(QNET_SOURCE_DIR) / "tests/prep/data/points.csv", folder_);
  // The folder has to exist beforehand: qnet-prep refuses an --out in a missing folder, as the
  // failure cases show.
  fs::create_directory(folder_ / "out");
  Outcome prepared = prep("--init patterns --out out/points points.csv");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  EXPECT_EQ(prepared.out,
            "points.csv: 30 rows, 2 inputs, 3 classes in place\n"
            "wrote out/points.train (21 patterns), out/points.test (9), out/points.scale, "
            "out/points.init, out/points.qnet\n"
            "next:  cd 'out/' && " QNET_BINARY " points.qnet\n");
  // Checked before qnet runs, because the session adds points.weights to the folder.
  EXPECT_EQ(files(),
            (std::set<std::string>{"points.csv", "out/points.train", "out/points.test",
                                   "out/points.scale", "out/points.init", "out/points.qnet"}));
  // A quoted label with a comma in it; the test rows in the file's order.
  const std::string test = read_disk_file(folder_ / "out/points.test");
  // The leading newline ties the match to the start of a line, and one string for three lines also
  // proves that they follow each other directly.
  EXPECT_NE(test.find("\n-0.646434 -0.541992   3  * west, line 7\n"
                      "1.41581 -0.541992   1  * east, line 9\n"
                      "0.0674195 0.893555   2  * north, far, line 15\n"),
            std::string::npos)
      << test;
  // The missing x of line 6.
  EXPECT_NE(read_disk_file(folder_ / "out/points.train").find("\nx "), std::string::npos);

  // The starter file names its files without a folder, so qnet must run inside out, as the printed
  // cd does. folder_ is put back right after the run, since the check for out/points.weights
  // starts from the parent.
  folder_ /= "out";
  Outcome session = run(QNET_BINARY, "points.qnet");
  folder_ = folder_.parent_path();
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(session.errors, "");
  const std::string& shown = session.out;
  // The weights restored in silence, then the training.
  EXPECT_EQ(shown.rfind("21 training patterns read\n\n9 test patterns read\nrunning . . .\n", 0),
            0u)
      << shown;
  EXPECT_NE(shown.find("    (MAX) 100.00 % (9 right  0 wrong)  "), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists(folder_ / "out/points.weights"));
}

// Numbers, a yes/no column, a factor, an identifier and a date, with
// semicolons and decimal commas, the way a spreadsheet saves them.
const std::string mixed_csv =
    "Patient ID;age;weight;smoker;colour;visit;outcome\n"
    "P01;34;70,5;yes;red;2023-01-05;well\n"
    "P02;51;82,1;no;blue;2023-02-11;ill\n"
    "P03;29;60,0;no;green;2023-03-02;well\n"
    "P04;62;90,3;yes;red;2023-01-20;ill\n"
    "P05;45;75,2;no;blue;2023-04-15;well\n"
    "P06;38;68,9;yes;green;2023-05-01;well\n"
    "P07;70;88,4;yes;red;2023-02-28;ill\n"
    "P08;55;80,0;no;blue;2023-06-10;ill\n"
    "P09;41;72,6;no;green;2023-07-07;well\n"
    "P10;66;85,5;yes;blue;2023-03-30;ill\n"
    "P11;33;;no;red;2023-08-19;well\n"
    "P12;59;79,9;yes;green;2023-09-09;ill\n"
    "P13;27;58,4;no;blue;2023-10-01;well\n"
    "P14;68;92,0;yes;green;2023-10-12;ill\n";

// The six inputs are age, weight, one for smoker and three for colour. Of 7 rows in each class,
// 0.3 is 2.1, so 2 go to the test set: 4 test rows and 10 training rows. The identifier's "10
// different values in 10 rows" thus counts training rows only, not all 14.
const std::string mixed_summary =
    "mixed.csv: 14 rows of 7 columns, semicolons, decimal commas\n"
    "inputs: 6 from 4 columns: age, weight, smoker=yes, colour (3 levels: blue, green, red)\n"
    "left out: column 1 (Patient ID): an identifier by its name, 10 different values in 10 "
    "rows; --keep 1 takes it back as 10 inputs, one a text\n"
    "left out: column 6 (visit): dates (yyyy-mm-dd); --keep visit takes it back as days since "
    "1970\n"
    "classes: 2 in column 7 (outcome): ill 7, well 7\n"
    "split: 10 training rows, 4 test rows (0.3 of each class, seed 1)\n";

TEST_F(PrepRun, AMixedFileFromASpreadsheetTrains) {
  write_disk_file(folder_ / "mixed.csv", mixed_csv);
  Outcome prepared = prep("mixed.csv");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  // The summary must be the whole of standard error, so one additional note would fail here.
  EXPECT_EQ(prepared.errors, mixed_summary);
  EXPECT_EQ(prepared.out,
            "mixed.csv: 14 rows, 6 inputs, 2 classes in outcome\n"
            "wrote mixed.train (10 patterns), mixed.test (4), mixed.scale, mixed.init, "
            "mixed.qnet\n"
            "next:  " QNET_BINARY " mixed.qnet\n");
  // The summary again, as comments at the top of the starter file.
  std::string commented;
  std::istringstream summary(mixed_summary);
  for (std::string line; std::getline(summary, line);)
    commented.append("* ").append(line).append("\n");
  const std::string starter = read_disk_file(folder_ / "mixed.qnet");
  // The bare star lines before and after fix where the summary stands and show that nothing is
  // added to it or cut off.
  EXPECT_NE(starter.find("folder).\n*\n" + commented + "*\n"), std::string::npos) << starter;
  // Line 12 is a test row: age, a missing weight, no smoker, red.
  EXPECT_NE(read_disk_file(folder_ / "mixed.test")
                .find(" x -1 -1 -0.5 1.52753   2  * "
                      "well, line 12\n"),
            std::string::npos)
      << read_disk_file(folder_ / "mixed.test");

  Outcome session = run(QNET_BINARY, "--batch mixed.qnet");
  EXPECT_EQ(session.status, 0) << session.out;
  EXPECT_EQ(session.errors, "");
  EXPECT_NE(session.out.find("10 training patterns read\n\n4 test patterns read\n"),
            std::string::npos)
      << session.out;
  EXPECT_NE(session.out.find("\n  100    (MAX) "), std::string::npos) << session.out;
}

TEST_F(PrepRun, ApplyingToRowsWithAnUnseenLevelGivesZerosAndANote) {
  write_disk_file(folder_ / "mixed.csv", mixed_csv);
  // All 14 rows train, so the three colours and their scaling come from the full table.
  ASSERT_EQ(prep("--test 0 mixed.csv").status, 0);
  // Patient ID and visit were left out in training but are present here. They must pass without
  // complaint, unlike a column the scale file has never met.
  write_disk_file(folder_ / "new.csv",
                  "Patient ID;age;weight;smoker;colour;visit;outcome\n"
                  "P20;40;70,0;yes;purple;2024-01-05;well\n"
                  "P21;60;80,0;no;red;2024-01-06;ill\n");
  Outcome applied = prep("--apply mixed.scale new.csv");
  ASSERT_EQ(applied.status, 0) << applied.errors;
  EXPECT_EQ(applied.out, "wrote new.pat: 2 patterns\n");
  // An unseen input level is only a note with status 0, whereas an unseen class label stops the
  // run with status 1.
  EXPECT_EQ(applied.errors,
            "note: new.csv: column 5 (colour): 1 row has a value not seen in training (purple), "
            "given 0 in each of its inputs\n");
  const std::string patterns = read_disk_file(folder_ / "new.pat");
  // The three colour inputs of the first row: each as a 0 of its column.
  const Scales scales = read_scale_file((folder_ / "mixed.scale").string());
  // A 0 is scaled like other values, so it is not written as 0. Red occurs in 4 of the 14 rows:
  // mean 0.286, deviation 0.452, so its 0 becomes about -0.632.
  std::string zeros;
  for (const Column& column : scales.inputs) {
    if (column.name == "colour") zeros.append(" ").append(format_value(column.scaled(0)));
  }
  // Colour is the last input, so its three values stand directly before the class number; well is
  // 2 because ill is 1.
  EXPECT_NE(patterns.find(zeros + "   2  * well, line 2\n"), std::string::npos) << patterns;

  // Columns by name, in another order, without the target and the columns left out.
  write_disk_file(folder_ / "fewer.csv",
                  "colour;age;smoker;weight\nred;40;yes;70,5\nteal;50;no;80\n");
  Outcome fewer = prep("--apply mixed.scale fewer.csv");
  EXPECT_EQ(fewer.status, 0) << fewer.errors;
  // The column number is the one in the new file: colour is column 1 here, though it was column 5
  // in training. The absent target and left-out columns bring no note.
  EXPECT_EQ(fewer.errors,
            "note: fewer.csv: column 1 (colour): 1 row has a value not seen in training (teal), "
            "given 0 in each of its inputs\n");
}

}  // namespace
}  // namespace qnet::prep
