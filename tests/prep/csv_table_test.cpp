// The CSV reader on the forms of RFC 4180 text and on broken files: the
// fields, the line each record starts on, and the complaints.
#include "prep/csv_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "prep/case_names.h"
#include "prep/error.h"

namespace qnet::prep {
namespace {

using Fields = std::vector<std::string>;

// One case drives two readings of the same text: the whole at once and a record at a time. The
// lists records and lines run in parallel, so a case needs one line number for each record.
struct ReadCase {
  const char* what;
  std::string text;
  Fields header;                // empty: no header expected
  std::vector<Fields> records;  // the data records
  std::vector<int> lines;       // the line each data record starts on
  char delimiter = ',';
};

class CsvReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvReading, GivesTheFieldsAndTheirLines) {
  const ReadCase& c = GetParam();
  // No delimiter is passed, so the one in the table is what the parser detected, and c.delimiter
  // is checked against that.
  CsvTable table = parse_csv(c.text, "data.csv");
  EXPECT_EQ(table.has_header, !c.header.empty());
  EXPECT_EQ(table.header, c.header);
  EXPECT_EQ(table.delimiter, c.delimiter);
  // A wrong count ends the test here, because the loop below indexes the table by the expected
  // records.
  ASSERT_EQ(table.size(), c.records.size());
  for (size_t i = 0; i < c.records.size(); ++i) {
    EXPECT_EQ(table.fields(i), c.records[i]) << "record " << i;
    EXPECT_EQ(table.line(i), c.lines[i]) << "record " << i;
  }
  // A record at a time, as a large file is read, gives the same.
  std::istringstream in(c.text);
  CsvReader reader(in, "data.csv");
  // The header is asked for before the first read, so it must be known by then and must not come
  // back later as a record.
  EXPECT_EQ(reader.header(), c.header);
  for (const Fields& fields : c.records) {
    std::vector<CsvRecord> batch = reader.read(1);
    // Fatal on a wrong size, since batch[0] does not exist in an empty batch.
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].fields, fields);
  }
  // After the last record the reader returns an empty batch, which is how a caller sees the end;
  // it does not throw.
  EXPECT_TRUE(reader.read(1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CsvReading,
    ::testing::Values(
        ReadCase{"plain",
                 "a,b,c\n1,2,x\n3,4,y\n",
                 {"a", "b", "c"},
                 {{"1", "2", "x"}, {"3", "4", "y"}},
                 {2, 3}},
        ReadCase{"no header: a number in the first line",
                 "1,2,x\n3,4,y\n",
                 {},
                 {{"1", "2", "x"}, {"3", "4", "y"}},
                 {1, 2}},
        ReadCase{"quoted fields, a doubled quote, an embedded delimiter",
                 "\"a\",\"say \"\"hi\"\"\"\n\"1,5\",\"2\"\n",
                 {"a", "say \"hi\""},
                 {{"1,5", "2"}},
                 {2}},
        ReadCase{"a line break inside quotes: the next record starts on line 4",
                 "name,v\n\"two\nlines\",1\nthree,2\n",
                 {"name", "v"},
                 {{"two\nlines", "1"}, {"three", "2"}},
                 {2, 4}},
        ReadCase{"byte-order mark and CR LF line ends",
                 "\xEF\xBB\xBFx,y\r\n1,2\r\n3,4\r\n",
                 {"x", "y"},
                 {{"1", "2"}, {"3", "4"}},
                 {2, 3}},
        ReadCase{"no line feed after the last record", "x,y\n1,2", {"x", "y"}, {{"1", "2"}}, {2}},
        ReadCase{"blank lines are no records",
                 "x,y\n\n1,2\n\r\n3,4\n",
                 {"x", "y"},
                 {{"1", "2"}, {"3", "4"}},
                 {3, 5}},
        ReadCase{"empty fields stay empty",
                 "x,y,z\n,2,\n1,,3\n",
                 {"x", "y", "z"},
                 {{"", "2", ""}, {"1", "", "3"}},
                 {2, 3}},
        ReadCase{"blanks around unquoted fields are dropped, inside quotes kept",
                 "x,y\n 1 ,\" 2 \"\n",
                 {"x", "y"},
                 {{"1", " 2 "}},
                 {2}},
        ReadCase{"a single column", "value\n1\n2\n", {"value"}, {{"1"}, {"2"}}, {2, 3}},
        ReadCase{"semicolons detected", "a;b\n1,5;2\n", {"a", "b"}, {{"1,5", "2"}}, {2}, ';'},
        ReadCase{"Tabs detected; a blank inside a field stays",
                 "a b\tc\n1\t2\n",
                 {"a b", "c"},
                 {{"1", "2"}},
                 {2},
                 '\t'},
        ReadCase{"a first line with a number in it is data, its text label too",
                 "5.1,setosa\n4.9,setosa\n",
                 {},
                 {{"5.1", "setosa"}, {"4.9", "setosa"}},
                 {1, 2}}),
    named<ReadCase>);

// The error is the entire message with file name and line, compared for equality, so any change of
// wording in the parser shows up here.
struct BrokenCase {
  const char* what;
  std::string text;
  std::string error;
};

class CsvComplaints : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CsvComplaints, NameTheFileAndTheLine) {
  const BrokenCase& c = GetParam();
  try {
    parse_csv(c.text, "data.csv");
    // FAIL leaves the test function at once. An exception of a type other than PrepError is not
    // caught below, and GoogleTest reports it as a failure.
    FAIL() << "no complaint for: " << c.what;
  } catch (const PrepError& error) {
    EXPECT_EQ(std::string(error.what()), c.error) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, CsvComplaints,
    ::testing::Values(
        BrokenCase{"a short row", "a,b,c\n1,2,3\n4,5\n", "data.csv:3: 2 fields, expected 3"},
        BrokenCase{"a long row after a quoted line break", "a,b\n\"x\ny\",1\n2,3,4\n",
                   "data.csv:4: 3 fields, expected 2"},
        BrokenCase{"an empty file", "", "data.csv:1: no records"},
        BrokenCase{"only blank lines and a byte-order mark", "\xEF\xBB\xBF\r\n\n",
                   "data.csv:1: no records"},
        BrokenCase{"only a byte-order mark", "\xEF\xBB\xBF", "data.csv:1: no records"},
        BrokenCase{"a quote inside an unquoted field", "a,b\n1,2\n3,x\"y\n",
                   "data.csv:3: malformed quotes"},
        BrokenCase{"text after a closing quote", "a,b\n\"1\"2,3\n", "data.csv:2: malformed quotes"},
        BrokenCase{"a quote never closed", "a,b\n1,2\n\"3,4\n5,6\n",
                   "data.csv:3: a quoted field is not closed at the end of the file"}),
    named<BrokenCase>);

TEST(CsvDelimiter, AGivenDelimiterOverridesDetection) {
  // Both a semicolon and a comma stand in each line. With the comma given, the semicolon is
  // ordinary text and each line has two fields.
  CsvTable table = parse_csv("a;b,c\n1;2,3\n", "data.csv", ',');
  EXPECT_EQ(table.header, (Fields{"a;b", "c"}));
  EXPECT_EQ(table.fields(0), (Fields{"1;2", "3"}));
}

TEST(CsvWriting, QuotesOnlyWhatTheReaderWouldOtherwiseChange) {
  // One field for each reason to quote: the delimiter, a quote, a line break and an outer blank,
  // which the reader would drop. The empty field and the number need no quotes.
  const Fields fields = {"plain", "a,b", "say \"hi\"", "two\nlines", " padded", "", "1.5"};
  const std::string line = csv_line(fields);
  EXPECT_EQ(line, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" padded\",,1.5\n");
  // Seven names stand above the seven fields, since a row whose length differs from the header's
  // is refused. The record under test is then fields(0).
  EXPECT_EQ(parse_csv("h1,h2,h3,h4,h5,h6,h7\n" + line, "data.csv").fields(0), fields);
  // What needs quotes depends on the delimiter: with a semicolon, "a;b" is quoted and "c,d" goes
  // bare.
  EXPECT_EQ(csv_line({"a;b", "c,d"}, ';'), "\"a;b\";c,d\n");
}

TEST(CsvFile, AMissingFileNamesItself) {
  EXPECT_THROW(
      {
        try {
          read_csv_file("/nonexistent/data.csv");
        } catch (const PrepError& error) {
          EXPECT_EQ(std::string(error.what()), "/nonexistent/data.csv: No such file or directory");
          // Thrown again so that EXPECT_THROW sees it. The inner catch only checks the text; if it
          // swallowed the exception, the outer check would report that nothing was thrown.
          throw;
        }
      },
      PrepError);
}

}  // namespace
}  // namespace qnet::prep
