// qnet-plot as a user runs it: its conventions, its errors, and what it makes
// of the real qnet's output and weight files.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plot/programs.h"
#include "version.h"

namespace qnet::plot {
namespace {

using testing::plot_program;
using testing::qnet_program;
using testing::Ran;
using testing::run_in;
using testing::Scratch;
using testing::write_file;
namespace fs = std::filesystem;

// The newline stays in the result, so the expected texts end in one. Text with no newline gives an
// empty string: find returns npos, and npos + 1 wraps round to 0.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n') + 1);
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  // Help and version go to standard output with status 0. A wrong command line gives status 2,
  // nothing on standard output and its message on standard error.
  const struct {
    const char* args;
    int status;
    const char* out;  // the first line
    const char* err;  // the first line
  } kCases[] = {
      {"--help", 0, "usage: qnet-plot curve TRANSCRIPT... [--csv] [--scale FILE] [-o FILE]\n", ""},
      {"curve -h", 0, "usage: qnet-plot curve TRANSCRIPT... [--csv] [--scale FILE] [-o FILE]\n",
       ""},
      {"--version", 0, "qnet-plot " QNET_VERSION "\n", ""},
      {"--foo", 2, "", "qnet-plot: unknown option --foo\n"},
      {"curve run.txt --csv=yes", 2, "", "qnet-plot: unknown option --csv=yes\n"},
      {"prototypes w --csv", 2, "", "qnet-plot: unknown option --csv\n"},
      {"curve -x run.txt", 2, "", "qnet-plot: unknown option -x\n"},
      {"", 2, "", "qnet-plot: no command: curve, prototypes or confusion\n"},
      {"confusion", 2, "", "qnet-plot: confusion needs one report\n"},
      {"draw run.txt", 2, "", "qnet-plot: unknown command draw\n"},
      {"curve", 2, "", "qnet-plot: curve needs a transcript\n"},
      {"curve run.txt -o", 2, "", "qnet-plot: -o needs a value\n"},
      {"prototypes", 2, "", "qnet-plot: prototypes needs one weight file\n"},
      {"prototypes a b", 2, "", "qnet-plot: prototypes needs one weight file\n"},
      {"prototypes w --shape 8by8", 2, "",
       "qnet-plot: --shape wants WxH (8x8, say) or none, not 8by8\n"},
      // A side beyond an int is refused, not wrapped round to 2.
      {"prototypes w --shape 4294967298x2", 2, "",
       "qnet-plot: --shape wants WxH (8x8, say) or none, not 4294967298x2\n"},
      {"prototypes w --shape 8x+8", 2, "",
       "qnet-plot: --shape wants WxH (8x8, say) or none, not 8x+8\n"},
      {"prototypes w --shape 0x8", 2, "",
       "qnet-plot: --shape wants WxH (8x8, say) or none, not 0x8\n"},
  };
  // The folder stays empty: run.txt, w, a and b are never written. The complaint about the
  // arguments therefore has to come before any attempt to open a file.
  Scratch scratch("usage");
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.args);
    Ran ran = run_in(scratch.path(), plot_program() + " " + test.args);
    EXPECT_EQ(ran.status, test.status);
    EXPECT_EQ(first_line(ran.out), test.out);
    EXPECT_EQ(first_line(ran.err), test.err);
    // A usage error shows the usage after its message.
    if (test.status == 2) {
      // The leading newline in the search text makes the usage start on a line of its own below
      // the message; a usage standing on the first line would not be found.
      EXPECT_NE(ran.err.find("\nusage: qnet-plot curve"), std::string::npos);
    }
  }
}

TEST(CommandLine, AFileThatCannotBeDrawnIsOneLineAndStatusOne) {
  Scratch scratch("errors");
  // The second line has a number and a percentage, much like a status line, but belongs to another
  // kind of report and must not be taken for one.
  write_file(scratch / "plain.txt",
             "running . . .\n   30    (TOL)  80.00 % (40 right  10 wrong)\n");
  // One good status line. With it, "curve run.txt plain.txt" can fail only on its second file, and
  // the case with -o gets as far as writing the picture.
  write_file(scratch / "run.txt", "    1      0.00 % 0.51041   \n");
  // Lines are counted from the header line, so the bad third line is the second weight. The text
  // after the number on a line is no part of the weight.
  write_file(scratch / "broken.weights", "5r  m 2 2 1  file = xor\n0.1\nabc  1 2 to 2 1\n");
  // A 2 2 1 network has 2 * 2 = 4 weights into layer 2 and 2 more into layer 3. Two are given,
  // hence "2 of 4" at layer 2.
  write_file(scratch / "short.weights", "5r  m 2 2 1  file = xor\n0.1\n0.2\n");
  write_file(scratch / "one.weights", "0r  m 3  file = x\n");
  // A complete network, 2 * 1 + 1 * 1 = 3 weights, so that the cases using it fail on the shape or
  // on the patterns and not on the weights.
  write_file(scratch / "two.weights", "0r  m 2 1 1  file = x\n0.1\n0.2\n0.3\n");
  // Two inputs and a target make three values a pattern; the second pattern ends after two.
  write_file(scratch / "bad.train", "0 0 1\n0 1\n");
  const struct {
    const char* args;
    const char* err;
  } kCases[] = {
      {"curve plain.txt", "qnet-plot: plain.txt: no status lines\n"},
      {"curve run.txt plain.txt", "qnet-plot: plain.txt: no status lines\n"},
      {"curve missing.txt", "qnet-plot: missing.txt: cannot open (No such file or directory)\n"},
      {"curve .", "qnet-plot: .: cannot read (Is a directory)\n"},
      {"prototypes broken.weights", "qnet-plot: broken.weights: line 3: not a weight: abc\n"},
      {"prototypes short.weights",
       "qnet-plot: short.weights: ran out of weights at layer 2: 2 of 4\n"},
      {"prototypes one.weights", "qnet-plot: one.weights: the network has no middle layer\n"},
      {"prototypes two.weights --shape 3x3",
       "qnet-plot: --shape 3x3: makes 9 inputs, the network has 2\n"},
      {"prototypes two.weights --patterns bad.train",
       "qnet-plot: bad.train: pattern 2: unexpected end of file\n"},
      {"curve run.txt -o nowhere/run.svg",
       "qnet-plot: nowhere/run.svg: cannot write (No such file or directory)\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.args);
    Ran ran = run_in(scratch.path(), plot_program() + " " + test.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    // The whole of standard error is compared here, not its first line: these failures must not
    // bring the usage text with them.
    EXPECT_EQ(ran.err, test.err);
  }
}

// The real qnet at its prompt, keeping a copy file: a classification network
// with a test set, trained twice from fresh weights, then saved.
constexpr const char* kSession =
    "f c +\n"
    "f p c\n"
    "m 2 4 2\n"
    "rt {\n"
    "0 0 1\n0 1 2\n1 0 2\n1 1 1\n0.1 0.2 1\n0.9 0.2 2\n0.2 0.9 2\n0.8 0.9 1\n"
    "}\n"
    "tf test.pat\n"
    "t 0.45\n"
    "s 3\n"
    "ci\n"
    "r 6 2\n"
    "p\n"
    "s 4\n"
    "ci\n"
    "r 3 1\n"
    "sw net.weights\n"
    "q\n";

// Two inputs and a class number to a line, the same form as the patterns given to rt in the
// session.
constexpr const char* kTestPatterns = "0.1 0.1 1\n0.1 0.8 2\n0.9 0.1 2\n0.9 0.8 1\n";

// The pass and run of every status line qnet printed, found here by a rule of
// its own.
std::vector<std::string> status_lines_in(const std::string& transcript) {
  // A pass number, two percentages and an error with five decimals; what follows, such as the
  // figures for the test set, is left open. A general run prints one percentage and would not
  // match, so this serves for classification output.
  static const std::regex kStatus(R"(^ *(\d+) +\d+\.\d\d % +\d+\.\d\d % +\d\.\d{5} .*)");
  std::vector<std::string> found;
  std::istringstream lines(transcript);
  std::string line;
  int run = 0;
  while (std::getline(lines, line)) {
    // A line beginning "seed = " opens the next run. Pass 3 after the second such line is recorded
    // as "2,3"; a status line before the first would count as run 0.
    if (line.rfind("seed = ", 0) == 0) ++run;
    std::smatch match;
    if (std::regex_match(line, match, kStatus)) {
      found.push_back(std::to_string(run) + "," + match[1].str());
    }
  }
  return found;
}

// Gives "run,pass" for each data row, the form status_lines_in uses, so the two lists compare
// directly. The transcript's name in the first field is left out because it differs between the
// ways of reading the same session.
std::vector<std::string> csv_runs_and_passes(const std::string& csv) {
  std::vector<std::string> found;
  std::istringstream lines(csv);
  std::string line;
  // The first line holds the column names and is dropped.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    std::string field;
    // A plain split at commas, with no regard to quotes, which is enough for the names used here.
    // Empty fields in the middle count, but getline would lose an empty last one; the last column
    // is yes or no, so ten remain.
    while (std::getline(row, field, ','))
      fields.push_back(field);
    EXPECT_EQ(fields.size(), 10u) << line;
    // EXPECT_EQ does not stop the function, so a short row has to be kept from being indexed
    // beyond its end.
    if (fields.size() > 2) found.push_back(fields[1] + "," + fields[2]);
  }
  return found;
}

TEST(CommandLine, FindsEveryStatusLineOfTheRealProgram) {
  Scratch scratch("qnet");
  write_file(scratch / "test.pat", kTestPatterns);
  // The session is fed to qnet as standard input. It leaves three things in the folder for the
  // steps below: the screen text returned here, the copy file, and net.weights from its sw
  // command.
  Ran qnet = run_in(scratch.path(), qnet_program(), kSession);
  ASSERT_EQ(qnet.status, 0) << qnet.err;
  const std::string& screen = qnet.out;
  write_file(scratch / "session.txt", screen);
  const std::vector<std::string> expected = status_lines_in(screen);
  // Without this lower bound, a run that printed no status lines would compare two empty lists and
  // pass.
  ASSERT_GE(expected.size(), 3u) << screen;

  // The screen, the copy file and the screen piped in give the same rows.
  for (const char* command : {" curve --csv session.txt", " curve copy --csv", " curve --csv -"}) {
    SCOPED_TRACE(command);
    // The screen is given as standard input every time, though it is the dash that asks for it.
    // The copy file is found under the name copy.
    Ran ran = run_in(scratch.path(), plot_program() + command, screen);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(csv_runs_and_passes(ran.out), expected) << screen;
  }

  Ran picture = run_in(scratch.path(), plot_program() + " curve session.txt copy -o curve.svg");
  EXPECT_EQ(picture.status, 0) << picture.err;
  // rfind with position 0 looks at the start alone, so the result is 0 exactly when the file
  // begins with the XML declaration.
  EXPECT_EQ(testing::read_file(scratch / "curve.svg").rfind("<?xml", 0), 0u);

  write_file(scratch / "train.pat", "0 0 1\n0 1 2\n1 0 2\n1 1 1\n");
  Ran prototypes =
      run_in(scratch.path(), plot_program() + " prototypes net.weights --patterns train.pat");
  EXPECT_EQ(prototypes.status, 0) << prototypes.err;
  // The 4 is the middle layer of the session's "m 2 4 2".
  EXPECT_NE(prototypes.out.find("Prototypes of net.weights: 4 middle units"), std::string::npos);
}

#ifdef QNET_PREP_BINARY
// A data set as a user brings it: qnet-prep's files, the starter run by qnet,
// the pictures drawn from what lies beside the weight file and the transcript.
TEST(CommandLine, LabelsTitlesAndRatesComeFromTheFilesBesideThem) {
  // The data is copied under the name places.csv, and that base name ties the rest together:
  // places.qnet, places.weights, places.scale and places.out all stand beside it.
  Scratch scratch("labels");
  fs::copy_file(fs::path(QNET_SOURCE_DIR) / "tests/prep/data/points.csv", scratch / "places.csv");
  // The fixed schedule, whose rates change twice.
  ASSERT_EQ(
      run_in(scratch.path(), testing::prep_program() + " --init random --tune none places.csv")
          .status,
      0);
  // The starter run as qnet-prep says, and the same session typed at the
  // prompt, whose transcript shows the commands.
  Ran trained = run_in(scratch.path(), "{ " + qnet_program() + " places.qnet > places.out; }");
  ASSERT_EQ(trained.status, 0) << trained.err;
  // Lines starting with an asterisk are taken out and the rest is piped in, so qnet reads the
  // commands from standard input and echoes them into typed.txt.
  Ran typed = run_in(scratch.path(),
                     "{ grep -v '^[*]' places.qnet | " + qnet_program() + " > typed.txt; }");
  // The status of a pipeline is that of its last command, so this is qnet's and not grep's.
  ASSERT_EQ(typed.status, 0) << typed.err;

  Ran points = run_in(scratch.path(), plot_program() + " prototypes places.weights");
  EXPECT_EQ(points.status, 0) << points.err;
  EXPECT_EQ(points.err, "");
  // The closing bracket before a label and the end tag after it make the label the complete
  // content of a text element; a longer label containing it would not match.
  for (const char* text : {"<title>Prototypes for places: ", ">west</text>", ">east</text>",
                           ">north, far</text>", ">x (km)</text>", ">y (km)</text>"}) {
    EXPECT_NE(points.out.find(text), std::string::npos) << text;
  }
  // The starter's rates marked where they changed, from the starter beside
  // the transcript or from the commands the transcript shows.
  for (const char* transcript : {"places.out", "typed.txt"}) {
    SCOPED_TRACE(transcript);
    Ran curve = run_in(scratch.path(), plot_program() + " curve " + transcript);
    EXPECT_EQ(curve.status, 0) << curve.err;
    EXPECT_NE(curve.out.find("<title>Learning curve of places</title>"), std::string::npos);
    // Two changes of the rates give two marks, each with the rates that hold from there on.
    EXPECT_NE(curve.out.find(">e 0.1 0.05</text>"), std::string::npos);
    EXPECT_NE(curve.out.find(">e 0.05 0.01</text>"), std::string::npos);
  }
  // Without the scale file the units are classes by number; a broken one
  // beside is passed over with a note, a broken or unfitting --scale refused.
  fs::rename(scratch / "places.scale", scratch / "kept.scale");
  // The scale file has been renamed, so nothing beside the weights fits by name any more. The
  // title then names the weight file instead of the data set.
  Ran plain = run_in(scratch.path(), plot_program() + " prototypes places.weights");
  EXPECT_NE(plain.out.find(">class 3</text>"), std::string::npos);
  EXPECT_NE(plain.out.find("<title>Prototypes of places.weights: "), std::string::npos);
  // This stands where the program looks unasked, and it stays there for the remaining runs.
  write_file(scratch / "places.scale", "not a scale file\n");
  // A well-formed scale file with three inputs, one more than the network has, so it is refused
  // for not fitting and not for its syntax.
  write_file(scratch / "wide.scale",
             "qnet-prep-scale 1\ntype classification\nscale standard\ncolumns 4\nheader yes\n"
             "input 1 0 1 \"a\"\ninput 2 0 1 \"b\"\ninput 3 0 1 \"c\"\ntarget 4 0 1 \"k\"\n"
             "class 1 \"p\"\nclass 2 \"q\"\n");
  Ran broken = run_in(scratch.path(), plot_program() + " prototypes places.weights -o p.svg");
  EXPECT_EQ(broken.status, 0);
  EXPECT_EQ(broken.err,
            "qnet-plot: places.scale: not used: places.scale:1: not a scale file of qnet-prep\n");
  const struct {
    const char* args;
    const char* err;
  } kRefused[] = {
      {" prototypes places.weights --scale places.scale",
       "qnet-plot: places.scale: places.scale:1: not a scale file of qnet-prep\n"},
      {" prototypes places.weights --scale wide.scale",
       "qnet-plot: wide.scale: names 3 inputs, places.weights has 2\n"},
      {" prototypes places.weights --scale none.scale",
       "qnet-plot: none.scale: none.scale: No such file or directory\n"},
  };
  for (const auto& test : kRefused) {
    SCOPED_TRACE(test.args);
    Ran ran = run_in(scratch.path(), plot_program() + test.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, test.err);
  }
  // The broken places.scale is still beside the weights: a scale file named with --scale is used
  // in its place.
  Ran named =
      run_in(scratch.path(), plot_program() + " prototypes places.weights --scale kept.scale");
  EXPECT_NE(named.out.find(">north, far</text>"), std::string::npos);
}
#endif

TEST(CommandLine, CsvOfAGeneralRunIsExact) {
  Scratch scratch("csv");
  write_file(scratch / "xor.txt",
             "r 100 1\n"
             "running . . .\n"
             "    1      0.00 % 0.51041   \n"
             "    2      0.00 % 0.30131   \n"
             "    3     25.00 % 0.16574   \n"
             "    4     75.00 % 0.08852   \n"
             "    5    100.00 % 0.04553    DONE\n");
  Ran ran = run_in(scratch.path(), plot_program() + " curve --csv xor.txt");
  EXPECT_EQ(ran.status, 0);
  // The full text is compared. The single percentage of a general run fills the tolerance column
  // and leaves the maximum empty; with no test set its three columns are empty too. There is no
  // seed line, yet the passes count as run 1, and DONE alone turns the last column to yes.
  EXPECT_EQ(ran.out,
            "transcript,run,pass,training_tolerance,training_maximum,training_error,"
            "test_tolerance,test_maximum,test_error,done\n"
            "xor.txt,1,1,0,,0.51041,,,,no\n"
            "xor.txt,1,2,0,,0.30131,,,,no\n"
            "xor.txt,1,3,25,,0.16574,,,,no\n"
            "xor.txt,1,4,75,,0.08852,,,,no\n"
            "xor.txt,1,5,100,,0.04553,,,,yes\n");
}

// 16 measurements, a square number, are points unless --shape says image;
// 64 inputs are images unless --shape none says points.
TEST(CommandLine, SixteenInputsArePointsAndSixtyFourAnImage) {
  Scratch scratch("shapes");
  for (int inputs : {16, 64}) {
    std::string weights = "3r  m " + std::to_string(inputs) + " 3 2  file = x\n";
    // Three middle units with all inputs, then 3 * 2 = 6 weights to the outputs: 54 numbers for 16
    // inputs, 198 for 64. The remainder modulo 11 spreads them over 0.0 to 1.0 (0, 0.4, 0.8, 0.1,
    // ...), and since 11 divides neither 16 nor 64, the units get different weights.
    for (int k = 0; k < inputs * 3 + 6; ++k)
      weights += std::to_string((k * 37 % 11) * 0.1) + "\n";
    write_file(scratch / (std::to_string(inputs) + ".weights"), weights);
  }
  const struct {
    const char* args;
    bool images;
  } kCases[] = {
      {" prototypes 16.weights", false},
      {" prototypes 16.weights --shape 4x4", true},
      {" prototypes 64.weights", true},
      {" prototypes 64.weights --shape none", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.args);
    Ran ran = run_in(scratch.path(), plot_program() + test.args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // Crisp edges are the sign of an image, the principal component axis that of a plot of points.
    // Both are checked, so a picture with both or neither fails.
    EXPECT_EQ(ran.out.find("shape-rendering=\"crispEdges\"") != std::string::npos, test.images);
    EXPECT_EQ(ran.out.find("principal component") != std::string::npos, !test.images);
  }
}

TEST(CommandLine, PrototypesThatCannotBeDrawnAreNotedButTheRestIs) {
  Scratch scratch("notes");
  // The nan is the weight from input 1 to the first middle unit and spoils that prototype alone;
  // the second, 0.25 and 0.75, can still be drawn. That is why the status is 0.
  write_file(scratch / "odd.weights",
             "3r  m 2 2 1  file = x\n  nan  1 1 to 2 1\n 0.5  1 2 to 2 1\n"
             " 0.25  1 1 to 2 2\n 0.75  1 2 to 2 2\n 1  2 1 to 3 1\n 0  2 2 to 3 1\n");
  Ran ran = run_in(scratch.path(), plot_program() + " prototypes odd.weights -o odd.svg");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "qnet-plot: odd.weights: 1 prototype holds inf or nan and cannot be drawn\n");
  // The picture carries the note as well, for a reader who never saw standard error.
  EXPECT_NE(testing::read_file(scratch / "odd.svg").find("cannot be drawn"), std::string::npos);
}

}  // namespace
}  // namespace qnet::plot
