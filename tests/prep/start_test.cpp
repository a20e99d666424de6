// The network a starter file begins with: the initial weight file, read back
// by the real qnet, is the distance-weighted 3-nearest-neighbour rule over its
// prototypes; the choice of size and schedule is the seed's; and without the
// start and the tuning the files are those the examples were made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "prep/case_names.h"
#include "prep/prep_scratch.h"

namespace qnet::prep {
namespace {

namespace fs = std::filesystem;
using qnet::testing::read_disk_file;
using qnet::testing::write_disk_file;

// The first number of every line but the header: the weights in file order.
std::vector<double> weights_of(const std::string& text) {
  std::vector<double> weights;
  std::istringstream in(text.substr(text.find('\n') + 1));
  for (std::string line; std::getline(in, line);)
    weights.push_back(std::stod(line));
  return weights;
}

// The input values of each pattern of a pattern file, read as numbers in a
// row whatever its lines (a missing input, x, as 0): each pattern holds
// `inputs` values, then `after` more.
std::vector<std::vector<double>> pattern_inputs(const std::string& text, int inputs, int after) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line.substr(0, line.find('*')));
    for (std::string word; values >> word;)
      words.push_back(word);
  }
  std::vector<std::vector<double>> rows;
  const size_t width = static_cast<size_t>(inputs + after);
  for (size_t start = 0; start + width <= words.size(); start += width) {
    std::vector<double> row;
    for (size_t i = 0; i < static_cast<size_t>(inputs); ++i)
      row.push_back(words[start + i] == "x" ? 0.0 : std::stod(words[start + i]));
    rows.push_back(row);
  }
  return rows;
}

// The outputs that t lists in format e, pattern by pattern.
std::vector<std::vector<double>> listed_outputs(const std::string& shown, int outputs) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    int number = 0;
    std::vector<double> row(static_cast<size_t>(outputs));
    std::string mark;
    if (!(words >> number)) continue;
    bool all = true;
    for (double& value : row)
      all = all && static_cast<bool>(words >> value);
    if (all && words >> mark && mark == "e") rows.push_back(row);
  }
  return rows;
}

// What the prototypes say of a pattern: each output the inverse-distance
// weighted mean of the three nearest prototypes' weights into it.
std::vector<double> nearest_three(const std::vector<double>& weights, int inputs, int middle,
                                  int outputs, const std::vector<double>& pattern) {
  std::vector<std::pair<double, int>> distances;
  for (int m = 0; m < middle; ++m) {
    double sum = 0;
    for (int i = 0; i < inputs; ++i) {
      const double d =
          weights[static_cast<size_t>(m * inputs + i)] - pattern[static_cast<size_t>(i)];
      sum += d * d;
    }
    distances.emplace_back(std::max(std::sqrt(sum), 1.0e-6), m);
  }
  std::sort(distances.begin(), distances.end());
  // Which of two equally near prototypes is taken is not this rule's to say.
  if (distances.size() > 3 && distances[3].first - distances[2].first < 1e-5 * distances[3].first)
    return {};
  double total = 0;
  for (int k = 0; k < 3; ++k)
    total += 1 / distances[static_cast<size_t>(k)].first;
  std::vector<double> result(static_cast<size_t>(outputs), 0.0);
  const size_t output_weights = static_cast<size_t>(middle * inputs);
  for (int o = 0; o < outputs; ++o) {
    for (int k = 0; k < 3; ++k) {
      const auto [distance, m] = distances[static_cast<size_t>(k)];
      result[static_cast<size_t>(o)] +=
          weights[output_weights + static_cast<size_t>(o * middle + m)] / distance / total;
    }
  }
  return result;
}

struct StartCase {
  const char* what;
  std::string csv;
  std::string options;
  int inputs;
  int outputs;
  bool classification;
};

class StartOnPatterns : public ScratchFolder, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOnPatterns, RestoresAsTheNearestNeighboursOfItsPrototypes) {
  const StartCase& c = GetParam();
  fs::copy(fs::path(QNET_SOURCE_DIR) / "examples/data" / (c.csv + ".csv"), folder_);
  Outcome prepared = prep(c.options + " " + c.csv + ".csv");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  const std::string starter = read_disk_file(folder_ / (c.csv + ".qnet"));
  const std::string restore = "rw " + c.csv + ".init\n";
  const size_t restored = starter.find(restore);
  ASSERT_NE(restored, std::string::npos) << starter;
  const std::string init = read_disk_file(folder_ / (c.csv + ".init"));

  // The starter up to its restore, then the outputs before any learning, and
  // the weights saved again under the same command file's name.
  write_disk_file(folder_ / (c.csv + ".qnet"),
                  starter.substr(0, restored + restore.size()) + "f o e\nt\nsw again.init\nq\n");
  Outcome session = run(QNET_BINARY, c.csv + ".qnet");
  ASSERT_EQ(session.status, 0);
  EXPECT_EQ(session.out.find("note:"), std::string::npos) << session.out;
  EXPECT_EQ(read_disk_file(folder_ / "again.init"), init);

  const std::vector<double> weights = weights_of(init);
  const int middle = static_cast<int>(weights.size()) / (c.inputs + c.outputs);
  ASSERT_EQ(weights.size(), static_cast<size_t>(middle * (c.inputs + c.outputs)));
  const auto tests = pattern_inputs(read_disk_file(folder_ / (c.csv + ".test")), c.inputs,
                                    c.classification ? 1 : c.outputs);
  const auto listed = listed_outputs(session.out, c.outputs);
  ASSERT_EQ(listed.size(), tests.size()) << session.out;
  size_t compared = 0;
  for (size_t p = 0; p < tests.size(); ++p) {
    const std::vector<double> expected =
        nearest_three(weights, c.inputs, middle, c.outputs, tests[p]);
    compared += !expected.empty();
    for (int o = 0; o < c.outputs && !expected.empty(); ++o) {
      EXPECT_NEAR(listed[p][static_cast<size_t>(o)], expected[static_cast<size_t>(o)],
                  1e-4 + 1e-4 * std::fabs(expected[static_cast<size_t>(o)]))
          << "test pattern " << p + 1 << ", output " << o + 1;
    }
  }
  EXPECT_GT(compared, tests.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartOnPatterns,
    ::testing::Values(StartCase{"classes, the usual size", "iris", "--tune none", 4, 3, true},
                      StartCase{"classes, the size chosen", "wine", "--init patterns", 13, 3, true},
                      StartCase{"a function", "surface",
                                "--type function --scale symmetric --tune none", 2, 1, false}),
    named<StartCase>);

struct TuningCase {
  const char* what;
  std::string csv;
  std::string options;
};

class Tuning : public ScratchFolder, public ::testing::WithParamInterface<TuningCase> {};

// Every file, the same for the same seed, in another folder at another time.
TEST_P(Tuning, IsTheSeedsChoice) {
  const TuningCase& c = GetParam();
  const fs::path csv = fs::path(QNET_SOURCE_DIR) / "examples/data" / (c.csv + ".csv");
  std::vector<std::string> runs;
  for (const std::string run : {"one", "two", "other"}) {
    fs::create_directory(folder_ / run);
    Outcome prepared = prep(c.options + " --seed " + (run == "other" ? "8" : "7") + " --out " +
                            run + "/data '" + csv.string() + "'");
    ASSERT_EQ(prepared.status, 0) << prepared.errors;
    EXPECT_NE(prepared.errors.find("choosing the middle layer"), std::string::npos);
    std::string all;
    for (const char* file : {".train", ".init", ".qnet"})
      all += read_disk_file(folder_ / run / ("data" + std::string(file)));
    runs.push_back(all);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0], runs[2]);
  const std::string starter = read_disk_file(folder_ / "one/data.qnet");
  EXPECT_NE(starter.find("\n* units  start"), std::string::npos) << starter;
  EXPECT_NE(starter.find("\n* Chosen: "), std::string::npos) << starter;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tuning,
    ::testing::Values(TuningCase{"classes", "wine", ""},
                      TuningCase{"a function", "surface", "--type function --scale symmetric"},
                      TuningCase{"classes from random weights", "iris", "--init random"}),
    named<TuningCase>);

// The test rows take no part: other values in them leave the training
// file, the initial weights and the starter file's choice as they were.
using Validation = ScratchFolder;

TEST_F(Validation, NeverSeesTheTestRows) {
  const std::string csv = read_disk_file(fs::path(QNET_SOURCE_DIR) / "examples/data/wine.csv");
  write_disk_file(folder_ / "one/wine.csv", csv);
  ASSERT_EQ(prep("--init patterns one/wine.csv").status, 0);
  // The CSV lines that went to the test set, by the comments of its patterns.
  std::set<int> tested;
  std::istringstream test(read_disk_file(folder_ / "one/wine.test"));
  for (std::string line; std::getline(test, line);) {
    const size_t at = line.rfind(", line ");
    if (line.rfind("* ", 0) != 0 && at != std::string::npos)
      tested.insert(std::stoi(line.substr(at + 7)));
  }
  ASSERT_FALSE(tested.empty());
  std::istringstream in(csv);
  std::string changed;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // The first input of a test row, which scaling and training would feel.
    if (tested.count(++number) != 0) line = "99" + line;
    changed += line + "\n";
  }
  write_disk_file(folder_ / "two/wine.csv", changed);
  ASSERT_EQ(prep("--init patterns two/wine.csv").status, 0);
  EXPECT_NE(read_disk_file(folder_ / "one/wine.test"), read_disk_file(folder_ / "two/wine.test"));
  for (const char* file : {"wine.train", "wine.init", "wine.qnet"})
    EXPECT_EQ(read_disk_file(folder_ / "one" / file), read_disk_file(folder_ / "two" / file))
        << file;
}

struct ExampleCase {
  const char* what;
  std::string name;
};

class WithoutStartOrTuning : public ScratchFolder,
                             public ::testing::WithParamInterface<ExampleCase> {};

// The examples were written before the start on the patterns and the tuning.
TEST_P(WithoutStartOrTuning, GiveTheExamplesFiles) {
  const std::string& name = GetParam().name;
  const fs::path examples = fs::path(QNET_SOURCE_DIR) / "examples";
  Outcome prepared = prep("--tune none --init random --out " + name + " '" +
                          (examples / "data" / (name + ".csv")).string() + "'");
  ASSERT_EQ(prepared.status, 0) << prepared.errors;
  // What it decided, on standard error alone.
  EXPECT_EQ(prepared.errors.rfind(name + ".csv: ", 0), 0u) << prepared.errors;
  for (const char* file : {".qnet", ".train", ".test", ".scale"}) {
    EXPECT_EQ(read_disk_file(folder_ / (name + file)), read_disk_file(examples / (name + file)))
        << name << file;
  }
  EXPECT_FALSE(fs::exists(folder_ / (name + ".init")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutStartOrTuning,
                         ::testing::Values(ExampleCase{"iris", "iris"}, ExampleCase{"wine", "wine"},
                                           ExampleCase{"digits", "digits"}),
                         named<ExampleCase>);

}  // namespace
}  // namespace qnet::prep
