// What each kind of column gives, decided on the training rows, and that the
// scale file carries the decision: the same table applied through the scale
// file it wrote gives the same inputs, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prep/case_names.h"
#include "prep/dataset.h"
#include "prep/error.h"
#include "scales/scale_file.h"

namespace qnet::prep {
namespace {

// The values of a table's rows, NaN as the text "x" so that rows compare.
std::vector<std::vector<std::string>> inputs_of(const Dataset& data) {
  // Each value goes through format_exact, so comparing two results compares the texts of the
  // doubles and no tolerance comes in. Missing values need their own text because NaN never equals
  // NaN, which would make even identical rows differ.
  std::vector<std::vector<std::string>> rows;
  for (const Row& row : data.rows) {
    rows.emplace_back();
    for (double value : row.inputs)
      rows.back().push_back(std::isnan(value) ? "x" : format_exact(value));
  }
  return rows;
}

// Names come in the order of scales.inputs, which the tests compare as well: a column with several
// levels must give its inputs one after another in a fixed order, such as colour=blue,
// colour=green, colour=red.
std::vector<std::string> input_names(const Scales& scales) {
  std::vector<std::string> names;
  for (const Column& column : scales.inputs)
    names.push_back(column.input_name());
  return names;
}

// Two readings of one table. A test checks first against its expected values and then again
// against first, so a decision lost on the way through the scale file shows as a difference
// between the two.
struct Decided {
  Dataset first;
  Dataset again;  // the same table through the scale file that first wrote
};

// Makes the data as for training, then writes the scales as text, parses that text and applies the
// result to the same table. Both datasets come from one CsvTable, so a difference between them can
// only come from the scales. A PrepError from any step passes through to the caller.
Decided decide(const std::string& text, Options options) {
  CsvTable table = parse_csv(text, "data.csv");
  Decided out;
  out.first = make_dataset(table, options, "data.csv");
  // The split holds pointers to rows, not rows, so the dataset must stay in place while
  // split.training is in use.
  Split split = split_rows(out.first, options.test_fraction, options.seed);
  // This fills in out.first.scales from the training rows and has to come before scale_file_text,
  // which writes whatever the scales hold at that moment.
  compute_scales(out.first.scales, split.training);
  Scales read = parse_scale_file(scale_file_text(out.first.scales), "data.scale");
  out.again = apply_scales(table, read, "data.csv");
  return out;
}

// One column and what must become of it. An empty left_out means that no column may be left out;
// an empty values_given skips the check of values, as for the columns that give no input. When it
// is not empty it needs one entry for each row, since it is indexed by row.
struct KindCase {
  const char* what;
  std::string header;                     // the column's header
  std::vector<std::string> values;        // one a row, six rows
  std::vector<std::string> keep;          // --keep
  std::vector<std::string> inputs;        // the inputs it gives, by name
  std::vector<std::string> values_given;  // its inputs' values, row by row, joined by blanks
  std::string left_out;                   // why it gives none
};

class ColumnKinds : public ::testing::TestWithParam<KindCase> {};

// Beside the column, a number f and the class; every row is for training.
TEST_P(ColumnKinds, GiveTheirInputsAndKeepThemThroughTheScaleFile) {
  const KindCase& c = GetParam();
  // f repeats values and goes up and down, so it is not itself left out as whole numbers counting
  // up. It also keeps one input in the table when the column under test gives none, which would
  // otherwise be refused with "no input left". A case with more than six values would read past
  // its end.
  const std::vector<std::string> f = {"5", "3", "5", "4", "3", "4"};
  std::string text = "f," + c.header + ",class\n";
  // The class alternates, so six rows give three of p and three of q: neither the refusal of a
  // single class nor that of one row a class can get in the way.
  for (size_t i = 0; i < c.values.size(); ++i)
    text += f[i] + "," + c.values[i] + "," + (i % 2 == 0 ? "p" : "q") + "\n";
  Options options;
  options.test_fraction = 0;
  options.keep = c.keep;
  Decided decided = decide(text, options);
  const Scales& scales = decided.first.scales;
  // f is the first column, so its input comes before those of the column under test.
  std::vector<std::string> expected_names = {"f"};
  expected_names.insert(expected_names.end(), c.inputs.begin(), c.inputs.end());
  EXPECT_EQ(input_names(scales), expected_names);
  EXPECT_EQ(input_names(decided.again.scales), expected_names);
  if (c.left_out.empty()) {
    EXPECT_TRUE(scales.left_out.empty());
  } else {
    // An assertion that ends the test here, because the next lines read element 0, which an empty
    // list does not have.
    ASSERT_EQ(scales.left_out.size(), 1u);
    // Columns are numbered from 1, so the column after f is 2.
    EXPECT_EQ(scales.left_out[0].number, 2);
    EXPECT_EQ(scales.left_out[0].why, c.left_out);
  }
  std::vector<std::vector<std::string>> rows = inputs_of(decided.first);
  if (!c.values_given.empty()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string given;
      // Starts at 1 to skip the input of f. For the first row of the colour case the inputs are 5,
      // 0, 0, 1, and given becomes "0 0 1".
      for (size_t k = 1; k < rows[i].size(); ++k) {
        if (k > 1) given += ' ';
        given += rows[i][k];
      }
      EXPECT_EQ(given, c.values_given[i]) << "row " << i;
    }
  }
  EXPECT_EQ(inputs_of(decided.again), rows);
  // The table applied is the one trained on, so it holds no level that training did not see and
  // there is nothing to note.
  EXPECT_TRUE(decided.again.notes.empty());
}

// Worked values: 2024-02-29 is day 19782, as 2024 begins on day 19723 and 59 days follow;
// 1969-12-13 is -19, as 1969-12-31 is -1; noon adds 0.5. In the day-first case 31/01/2023 settles
// the order for the whole column, so 01/02/2023 is 1 February, 19389; in the month-first case the
// same text is 2 January, 19359. Missing values are no level: "yes" beside NA is still one value
// only. GoogleTest needs distinct test names, so each description must stay distinct once turned
// into a name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ColumnKinds,
    ::testing::Values(
        KindCase{"numbers, with a decimal point and missing values",
                 "v",
                 {"1.5", "2", "NA", "-4e1", "", "?"},
                 {},
                 {"v"},
                 {"1.5", "2", "x", "-40", "x", "x"},
                 ""},
        KindCase{"yes and no as one input, yes 1",
                 "smoker",
                 {"yes", "no", "no", "NA", "yes", "no"},
                 {},
                 {"smoker=yes"},
                 {"1", "0", "0", "x", "1", "0"},
                 ""},
        KindCase{"TRUE and FALSE",
                 "flag",
                 {"FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "TRUE"},
                 {},
                 {"flag=TRUE"},
                 {"0", "1", "0", "0", "1", "1"},
                 ""},
        KindCase{"two labels of no meaning: the later one is 1",
                 "side",
                 {"left", "right", " right ", "left", "left", "right"},
                 {},
                 {"side=right"},
                 {"0", "1", "1", "0", "0", "1"},
                 ""},
        KindCase{"a text factor, one input a level",
                 "colour",
                 {"red", "green", "blue", "red", "green", "red"},
                 {},
                 {"colour=blue", "colour=green", "colour=red"},
                 {"0 0 1", "0 1 0", "1 0 0", "0 0 1", "0 1 0", "0 0 1"},
                 ""},
        KindCase{"an identifier by its name",
                 "Sample.ID",
                 {"17", "4", "9", "12", "3", "8"},
                 {},
                 {},
                 {},
                 "an identifier by its name, 6 different values in 6 rows"},
        KindCase{"an identifier by its name, taken back as a number",
                 "patient_id",
                 {"17", "4", "9", "12", "3", "8"},
                 {"patient_id"},
                 {"patient_id"},
                 {"17", "4", "9", "12", "3", "8"},
                 ""},
        KindCase{"whole numbers counting up",
                 "n",
                 {"1", "2", "3", "5", "8", "9"},
                 {},
                 {},
                 {},
                 "an identifier, whole numbers counting up"},
        KindCase{"a different text in every row",
                 "name",
                 {"ann", "bob", "cy", "di", "ed", "flo"},
                 {},
                 {},
                 {},
                 "an identifier, a different text in every row"},
        KindCase{"ISO dates",
                 "when",
                 {"2023-01-01", "2023-01-02", "1970-01-01", "2024-02-29", "2000-03-01T12:00",
                  "2000-03-01 18:00:00"},
                 {},
                 {},
                 {},
                 "dates (yyyy-mm-dd)"},
        KindCase{"ISO dates kept, as days since 1970",
                 "when",
                 {"2023-01-01", "2023-01-02", "1970-01-01", "2024-02-29", "2000-03-01T12:00", "NA"},
                 {"when"},
                 {"when"},
                 {"19358", "19359", "0", "19782", "11017.5", "x"},
                 ""},
        KindCase{"days first, as a day over 12 shows",
                 "d",
                 {"31/01/2023", "01/02/2023", "02/01/2023", "1.2.2023", "13/12/1969", ""},
                 {"d"},
                 {"d"},
                 {"19388", "19389", "19359", "19389", "-19", "x"},
                 ""},
        KindCase{
            "months first, as a day over 12 shows",
            "d",
            {"01/31/2023", "02/01/2023", "12/13/1969", "01/02/2023", "01/02/2023", "01/02/2023"},
            {"d"},
            {"d"},
            {"19388", "19389", "-19", "19359", "19359", "19359"},
            ""},
        KindCase{"times of day",
                 "t",
                 {"06:00", "12:00:00", "18:00", "00:00", "12:00:00Z", "12:00"},
                 {"t"},
                 {"t"},
                 {"0.25", "0.5", "0.75", "0", "0.5", "0.5"},
                 ""},
        KindCase{"every value missing",
                 "gone",
                 {"NA", "", "?", "N/A", "NaN", "NA"},
                 {},
                 {},
                 {},
                 "every value is missing"},
        KindCase{"one level",
                 "same",
                 {"yes", "yes", "NA", "yes", "yes", "yes"},
                 {},
                 {},
                 {},
                 "one value only, yes"}),
    named<KindCase>);

TEST(ColumnKinds, AreDecidedOnTheTrainingRowsAlone) {
  // 20 rows of a and b, then the level c in two rows: whichever rows the split
  // keeps for the test set, c is never a level unless it is in training.
  std::string text = "colour,class\n";
  // The two conditions run at different periods, so a and b each occur five times with p and five
  // times with q.
  for (int i = 0; i < 20; ++i)
    text += std::string(i % 2 == 0 ? "a," : "b,") + (i % 4 < 2 ? "p\n" : "q\n");
  Options options;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    options.seed = seed;
    // make_dataset decides the columns on a split of its own. The test finds the same rows again
    // by calling split_rows with the same fraction and seed, so both calls must be given the same
    // two values.
    Dataset data = make_dataset(parse_csv(text + "c,p\nc,q\n", "data.csv"), options, "data.csv");
    Split split = split_rows(data, options.test_fraction, seed);
    bool c_trains = false;
    for (const Row* row : split.training)
      c_trains = c_trains || row->line > 21;
    // With c in training there are three levels and one input for each. Without it only a and b
    // remain, and two levels share a single input; the rows of c are then unseen values, which
    // leave a note.
    EXPECT_EQ(data.scales.inputs.size(), c_trains ? 3u : 1u) << "seed " << seed;
    EXPECT_EQ(data.notes.empty(), c_trains) << "seed " << seed;
  }
}

// Sixty rows hold the thirty levels k0 to k29, each twice, so the column is not a different text
// in every row and must be left out for its number of levels instead. It is the only column beside
// the target, which turns leaving it out into an error that can be checked.
TEST(ColumnKinds, ManyTextLevelsGiveNoInputUntilKept) {
  std::string text = "code,class\n";
  for (int i = 0; i < 60; ++i)
    text.append("k").append(std::to_string(i % 30)).append(i % 2 == 0 ? ",p\n" : ",q\n");
  Options options;
  options.test_fraction = 0;
  try {
    make_dataset(parse_csv(text, "data.csv"), options, "data.csv");
    ADD_FAILURE() << "no complaint";
  } catch (const PrepError& error) {
    // Made a std::string so that the contents are compared; two C strings would be compared by
    // address.
    EXPECT_EQ(std::string(error.what()),
              "data.csv: no input left: every column but the target is left out (--keep COLUMN "
              "takes one back)");
  }
  // Keeping the column gives an input for each of the thirty levels, as every row is for training
  // and none can be missing there.
  options.keep = {"code"};
  Decided kept = decide(text, options);
  EXPECT_EQ(kept.first.scales.inputs.size(), 30u);
  EXPECT_EQ(inputs_of(kept.again), inputs_of(kept.first));
}

}  // namespace
}  // namespace qnet::prep

namespace qnet::prep {
namespace {

// The mark is checked twice: as recorded in the scales, and by its effect on the first row. A
// number read with the wrong mark turns into text, and its inputs then show levels instead of the
// number.
struct DecimalCase {
  const char* what;
  std::string text;  // columns v and class
  char forced;       // --decimal, 0 for none
  char decimal;      // the mark used
  std::string v;     // the inputs of v in the first row, joined by blanks
};

class DecimalMarks : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalMarks, FollowTheFileOrTheOption) {
  const DecimalCase& c = GetParam();
  Options options;
  options.test_fraction = 0;
  options.decimal = c.forced;
  Decided decided = decide(c.text, options);
  EXPECT_EQ(decided.first.scales.decimal, c.decimal);
  std::vector<std::vector<std::string>> rows = inputs_of(decided.first);
  std::string v;
  // Starts at 0, unlike the loop for the kinds of column, because v is the only column beside the
  // class and every input is its own.
  for (size_t k = 0; k < rows[0].size(); ++k) {
    if (k > 0) v += ' ';
    v += rows[0][k];
  }
  EXPECT_EQ(v, c.v);
  EXPECT_EQ(inputs_of(decided.again), rows);
}

// Where 1,5 is text, the column has the two levels 1,5 and 2,5. They share one input that is 1 for
// the later level, so the first row gives 0 rather than 1.5. In the last case no value has a mark,
// so the comma recorded can only come from the option.
INSTANTIATE_TEST_SUITE_P(
    Marks, DecimalMarks,
    ::testing::Values(DecimalCase{"semicolons and decimal commas",
                                  "v;class\n1,5;p\n2;q\n-0,25;p\n3;q\n", 0, ',', "1.5"},
                      DecimalCase{"Tabs and decimal commas",
                                  "v\tclass\n2,25\tp\n2\tq\n1\tp\n3\tq\n", 0, ',', "2.25"},
                      DecimalCase{"semicolons and decimal points",
                                  "v;class\n1.5;p\n2;q\n4;p\n3;q\n", 0, '.', "1.5"},
                      DecimalCase{"commas never mark decimals: a quoted 1,5 is text",
                                  "v,class\n\"1,5\",p\n\"2,5\",q\n\"1,5\",p\n\"2,5\",q\n", 0, '.',
                                  "0"},
                      DecimalCase{"--decimal . makes 1,5 text",
                                  "v;class\n1,5;p\n2,5;q\n1,5;p\n2,5;q\n", '.', '.', "0"},
                      DecimalCase{"--decimal , where no number shows it",
                                  "v;class\n1;p\n2;q\n4;p\n3;q\n", ',', ',', "1"}),
    named<DecimalCase>);

TEST(DecimalMarks, TheScaleFileKeepsTheCommaForFilesThatDoNotShowIt) {
  Options options;
  Decided decided = decide("v;class\n1,5;p\n2;q\n-0,25;p\n3;q\n", options);
  Scales read = parse_scale_file(scale_file_text(decided.first.scales), "data.scale");
  // A single row of one class is enough here: the refusals for such data belong to make_dataset,
  // while apply_scales takes its decisions from the scales it is given.
  Dataset applied = apply_scales(parse_csv("v;class\n7;p\n", "new.csv"), read, "new.csv");
  EXPECT_EQ(inputs_of(applied)[0][0], "7");
  // 7,5 must come out as 7.5 through the comma read from the scale file. The 7 before it shows
  // that a file without any mark is read under the same scales.
  applied = apply_scales(parse_csv("v;class\n7,5;p\n", "new.csv"), read, "new.csv");
  EXPECT_EQ(inputs_of(applied)[0][0], "7.5");
}

// column counts from 1. An empty note is an expectation too: none may be given when the target is
// the default last column or was named by the option.
struct TargetCase {
  const char* what;
  std::string header;
  std::vector<std::string> targets;  // --target
  int column;
  std::string note;
};

class TargetByName : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetByName, IsTakenWhenOneHeaderSaysSo) {
  const TargetCase& c = GetParam();
  Options options;
  options.targets = c.targets;
  // The same four rows stand under every header, so only the header and the option can change the
  // choice. Each column has at least two different values, so whichever is chosen is not refused
  // for holding one class only.
  Dataset data = make_dataset(parse_csv(c.header + "\np,1,2\nq,4,2\np,2,3\nq,3,3\n", "data.csv"),
                              options, "data.csv");
  EXPECT_EQ(data.scales.targets.front().number, c.column);
  EXPECT_EQ(data.target_note, c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TargetByName,
    ::testing::Values(
        TargetCase{"Class first",
                   "Class,a,b",
                   {},
                   1,
                   "the target is column 1 (Class), by its name (--target COLUMN chooses another)"},
        TargetCase{"label in any case",
                   "LaBeL,a,b",
                   {},
                   1,
                   "the target is column 1 (LaBeL), by its name (--target COLUMN chooses another)"},
        TargetCase{"y last: the default anyway, no note", "t,a,y", {}, 3, ""},
        TargetCase{"two such names: the last column", "target,y,b", {}, 3, ""},
        TargetCase{"--target overrides the name", "a,class,b", {"a"}, 1, ""}),
    named<TargetCase>);

// error is the whole message, including the file name in front, so any change to the wording of a
// refusal has to be made here as well.
struct RefusalCase {
  const char* what;
  std::string text;
  std::string error;
};

class DataRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DataRefusals, SayWhyTheDataCannotTrain) {
  try {
    make_dataset(parse_csv(GetParam().text, "data.csv"), Options{}, "data.csv");
    // Reached only when nothing was thrown; without it, data accepted by mistake would let the
    // test pass.
    ADD_FAILURE() << "no complaint";
  } catch (const PrepError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().error);
  }
}

// Three rows of ones under c0, c1 and so on, with the number t as the target. wide(2) is "c0,c1,t"
// over "1,1,0.5", "1,1,1.5" and "1,1,2.5". A number column counts as an input even when it is the
// same in every row, so the table has exactly as many inputs as asked for.
std::string wide(int inputs) {
  std::string header, row;
  for (int i = 0; i < inputs; ++i) {
    header.append("c").append(std::to_string(i)).append(",");
    row.append("1,");
  }
  return header + "t\n" + row + "0.5\n" + row + "1.5\n" + row + "2.5\n";
}

// Each class gets two rows in a row, since i / 2 is 0, 0, 1, 1 and so on; with one row each, the
// table would be refused for that instead of for its number of classes. The input a starts again
// at 0 after 6, so in a long table it does not count up like an identifier.
std::string classes(int count) {
  std::string text = "a,class\n";
  for (int i = 0; i < 2 * count; ++i)
    text.append(std::to_string(i % 7)).append(",c").append(std::to_string(i / 2)).append("\n");
  return text;
}

// The two large tables are one past the limit of 32767. The case with no input left loses id by
// its name and when by its dates, so nothing but the class remains.
INSTANTIATE_TEST_SUITE_P(
    Data, DataRefusals,
    ::testing::Values(
        RefusalCase{"one class", "a,class\n1,p\n2,p\n3,p\n",
                    "data.csv: column 2 (class) holds one class only, p: there is nothing to tell "
                    "apart"},
        RefusalCase{"a row a class", "a,b\n1,x\n,y\nq,z\n",
                    "data.csv: 3 rows for 3 classes in column 2 (b): each class has one row only "
                    "(--target COLUMN names another column)"},
        RefusalCase{"no input left", "id,when,class\n1,2023-01-01,p\n2,2023-01-02,q\n3,NA,p\n",
                    "data.csv: no input left: every column but the target is left out (--keep "
                    "COLUMN takes one back)"},
        RefusalCase{"more inputs than a layer of qnet has", wide(32768),
                    "data.csv: 32768 inputs, more than the 32767 units a layer of qnet may have"},
        RefusalCase{"more classes than a layer of qnet has", classes(32768),
                    "data.csv: 32768 classes in column 2 (class), more than the 32767 units a "
                    "layer of qnet may have"}),
    named<RefusalCase>);

// The accepted side of the same limit, for the inputs and for the classes, so a check that is off
// by one fails either here or among the refusals.
TEST(DataRefusals, TheLargestLayerIsTaken) {
  EXPECT_EQ(
      make_dataset(parse_csv(wide(32767), "data.csv"), Options{}, "data.csv").scales.inputs.size(),
      32767u);
  EXPECT_EQ(make_dataset(parse_csv(classes(32767), "data.csv"), Options{}, "data.csv")
                .scales.labels.size(),
            32767u);
}

// Training gives colour three inputs and size, with its levels M and S, the one input size=S. An
// unseen XL therefore gets 0, just as M does, and only the note tells them apart.
TEST(UnseenLevels, GiveZerosAndOneNoteAColumn) {
  Options options;
  options.test_fraction = 0;
  Decided decided = decide(
      "colour,size,class\nred,S,p\nblue,M,q\nred,S,p\nblue,M,q\ngreen,S,p\ngreen,M,q\n", options);
  Scales read = parse_scale_file(scale_file_text(decided.first.scales), "data.scale");
  Dataset applied = apply_scales(
      parse_csv("colour,size,class\npurple,S,p\nred,XL,q\nteal,M,p\npurple,NA,p\n", "new.csv"),
      read, "new.csv");
  EXPECT_EQ(input_names(read),
            (std::vector<std::string>{"colour=blue", "colour=green", "colour=red", "size=S"}));
  // NA is missing and not unseen: it gives x, and the note for size counts one row, the XL. For
  // colour the note counts three rows but names purple once, though two rows have it.
  EXPECT_EQ(
      inputs_of(applied),
      (std::vector<std::vector<std::string>>{
          {"0", "0", "0", "1"}, {"0", "0", "1", "0"}, {"0", "0", "0", "0"}, {"0", "0", "0", "x"}}));
  EXPECT_EQ(applied.notes,
            (std::vector<std::string>{
                "new.csv: column 1 (colour): 3 rows have a value not seen in training (purple, "
                "teal), given 0 in each of its inputs",
                "new.csv: column 2 (size): 1 row has a value not seen in training (XL), given 0 in "
                "each of its inputs"}));
}

}  // namespace
}  // namespace qnet::prep
