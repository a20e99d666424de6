// The library's sessions against the real program on the same command file:
// the same weight files, byte for byte, and the same outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "library/qnet.h"
#include "support/disk_files.h"
#include "support/program_run.h"

namespace qnet::testing {
namespace {

// Rows made up from a fixed generator, so that every run has the same data.
struct Rows {
  int inputs = 0;
  int outputs = 0;
  // Row after row, inputs values for each; count() divides by inputs, so that must be set first.
  std::vector<float> values;
  // Class numbers from 1, filled for classification only. An empty vector here is what tells
  // pattern_text to write targets instead.
  std::vector<int> classes;
  // Filled for function problems only, outputs values for each row.
  std::vector<float> targets;
  std::size_t count() const { return values.size() / static_cast<std::size_t>(inputs); }
};

class Draw {
 public:
  explicit Draw(unsigned seed) : state_(seed) {}
  // Uniform in [-1, 1).
  float next() {
    // The top 24 bits of the state become k / 2^23 - 1, which a float holds exactly: k = 0 gives
    // -1 and k = 2^23 gives 0. The unsigned product wraps by design of such a generator.
    state_ = state_ * 1664525u + 1013904223u;
    return float(double(state_ >> 8) / double(1u << 23) - 1.0);
  }

 private:
  unsigned state_;
};

// Three classes around three centres, or two smooth functions of the inputs.
Rows make_rows(bool classification, std::size_t count, unsigned seed) {
  Rows rows;
  rows.inputs = classification ? 5 : 2;
  rows.outputs = classification ? 3 : 2;
  Draw draw(seed);
  for (std::size_t p = 0; p < count; ++p) {
    // Rows take the groups in turn, so the classes are equally large when count is a multiple of
    // 3, as with the 90 training rows.
    const int group = static_cast<int>(p % 3);
    float first = 0.0f;
    for (int i = 0; i < rows.inputs; ++i) {
      float value = draw.next();
      // Only the input whose index is the group is shifted, so inputs 3 and 4 carry noise that
      // says nothing about the class.
      if (classification) value += i == group ? 1.5f : 0.0f;
      if (i == 0) first = value;
      rows.values.push_back(value);
    }
    if (classification) {
      rows.classes.push_back(group + 1);
    } else {
      // Both targets stay between 0.1 and 0.9. The first follows the row's first input; the second
      // reads values.back(), which is this row's last input only because the row has just been
      // completed.
      rows.targets.push_back(0.5f + 0.4f * std::sin(3.0f * first));
      rows.targets.push_back(0.5f + 0.4f * std::cos(2.0f * rows.values.back()));
    }
  }
  return rows;
}

// Nine significant digits are enough to bring any finite float back unchanged from text. With
// fewer, the program would read slightly different data than the library is handed, and the weight
// files could not match byte for byte.
std::string nine_digits(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(value));
  return text;
}

// The rows as a pattern file: inputs, then the class or the targets.
std::string pattern_text(const Rows& rows) {
  std::string text;
  for (std::size_t p = 0; p < rows.count(); ++p) {
    for (int i = 0; i < rows.inputs; ++i) {
      text += nine_digits(rows.values[p * rows.inputs + i]);
      text += ' ';
    }
    if (!rows.classes.empty()) {
      text += std::to_string(rows.classes[p]);
    } else {
      for (int o = 0; o < rows.outputs; ++o) {
        text += ' ';
        text += nine_digits(rows.targets[p * rows.outputs + o]);
      }
    }
    text += "\n";
  }
  return text;
}

// The lines of a `t` listing in the e format that these outputs give, up to
// the error column.
std::vector<std::string> listing_starts(const std::vector<float>& outputs, int units) {
  // Pattern numbers start at 1, and the widths and the closing " e " must match the listing
  // character for character, since the lines are looked up as whole strings.
  std::vector<std::string> lines;
  char piece[64];
  for (std::size_t p = 0; p < outputs.size() / units; ++p) {
    std::snprintf(piece, sizeof piece, "%5zu ", p + 1);
    std::string line = piece;
    for (int o = 0; o < units; ++o) {
      std::snprintf(piece, sizeof piece, "%12.4e ", double(outputs[p * units + o]));
      line += piece;
    }
    lines.push_back(line + " e ");
  }
  return lines;
}

// An environment variable for the real program, put back afterwards.
class EnvironmentSetting {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object, as a string literal
  // does. The old value is copied before setenv, which may overwrite or free the text that getenv
  // returned.
  EnvironmentSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Runs also when a failed ASSERT leaves the test early, so a setting does not leak into the
  // tests after it.
  ~EnvironmentSetting() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

struct SessionCase {
  const char* name;
  bool classification;
  EngineKind engine;
  int threads;
  // Passes with no early end: the function problem never gets every
  // pattern within its tolerance.
  int passes;
  int middle;
  // Enough rows, at enough middle units, spread the listing over threads
  // and over more than one of its chunks.
  int test_rows = 40;
};

// GoogleTest finds this by the type's namespace and prints a failing case by name instead of as
// raw bytes.
void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << c.name;
}

class AgainstTheProgram : public ::testing::TestWithParam<SessionCase> {};

// Runs the program on a command file, then takes a session through the same steps and compares the
// results. A setting changed on one side must be changed on the other, or the weights part ways
// from the first pass.
TEST_P(AgainstTheProgram, GivesTheSameWeightFileAndOutputs) {
  const SessionCase& c = GetParam();
  ScratchFolder folder;
  const Rows training = make_rows(c.classification, 90, 11);
  const Rows test = make_rows(c.classification, c.test_rows, 29);
  // The program gets its rows as text while the session gets the same floats directly, so this
  // also relies on the digits written by pattern_text.
  folder.write("train.pat", pattern_text(training));
  folder.write("test.pat", pattern_text(test));
  const std::string sizes = std::to_string(training.inputs) + " " + std::to_string(c.middle) + " " +
                            std::to_string(training.outputs);
  // The commands pair with the calls below: t with set_tolerance, m with make_network, s with
  // set_seed, ci with randomize_weights, e with set_rates and r with train. The weights are saved
  // before the test set is listed, and f o e selects the format that listing_starts imitates.
  folder.write("session", std::string(c.classification ? "f p c\n" : "f p g\n") + "t 0.05\n" +
                              "m " + sizes + "\nrt train.pat\ns 7\nci 0.5\ne 0.3 0.2\nr " +
                              std::to_string(c.passes) +
                              " 5\nsw program.weights\nf o e\ntf test.pat\nt\nq\n");
  // Set before the program starts, because a child process takes its environment from the parent
  // at that moment.
  EnvironmentSetting engine("QNET_ENGINE", c.engine == EngineKind::kFast ? "fast" : "reference");
  EnvironmentSetting threads("QNET_THREADS", std::to_string(c.threads));
  ProgramRun run = run_program_in(folder.path(), "", {"--batch", "session"});
  // Nothing below means anything without a finished run, so the test ends here and shows the
  // program's output.
  ASSERT_TRUE(run.exited_cleanly()) << run.output;

  Session session;
  session.set_engine(c.engine);
  session.set_threads(c.threads);
  session.set_problem(c.classification ? Problem::kClassification : Problem::kFunction);
  session.set_tolerance(0.05f);
  session.make_network(training.inputs, c.middle, training.outputs);
  if (c.classification) {
    session.set_training_classes(training.values, training.classes);
  } else {
    session.set_training_targets(training.values, training.targets);
  }
  // The seed must come before the draw, as s stands before ci in the command file.
  session.set_seed(7);
  session.randomize_weights(0.5f);
  session.set_rates(0.3f, 0.2f);
  const TrainingResult result = session.train(c.passes);
  EXPECT_FALSE(result.stopped);
  // The session is new, so its total pass count is the count of this one run.
  EXPECT_EQ(result.passes, session.pass_count());
  // The weight file's header carries a file name, here the name of the command file the program
  // ran; without the same name the two files would differ in their first line.
  session.set_file_name("session");
  session.save_weights(folder.path() + "/library.weights");
  EXPECT_EQ(folder.read("library.weights"), folder.read("program.weights"));

  std::vector<float> outputs(test.count() * test.outputs);
  session.outputs(test.values, outputs);
  std::unordered_set<std::string> listed;
  // Walks the output line by line; the min turns a missing newline at the end into the end of the
  // text. The search for " e " may run on into a later line or find nothing, so its result counts
  // only when it falls before this line's end. What follows the mark, the error column, is cut
  // off.
  for (std::size_t at = 0, end; at < run.output.size(); at = end + 1) {
    end = std::min(run.output.find('\n', at), run.output.size());
    const std::size_t error = run.output.find(" e ", at);
    if (error < end) listed.insert(run.output.substr(at, error + 3 - at));
  }
  // The order of lines is not checked, but each line opens with its pattern number, so an output
  // cannot pass for another pattern's.
  for (const std::string& line : listing_starts(outputs, test.outputs))
    EXPECT_TRUE(listed.count(line)) << line;

  // In batches, on the other engine and other thread counts: the same bits.
  for (EngineKind other : {EngineKind::kFast, EngineKind::kReference}) {
    for (int count : {1, 4}) {
      session.set_engine(other);
      session.set_threads(count);
      std::vector<float> again(outputs.size());
      // Offsets count values, not rows, so inputs and outputs need their own. For 40 rows of 5
      // inputs and 3 outputs the first batch takes 100 values and fills 60, and the second takes
      // the rest.
      const std::size_t half = test.count() / 2 * test.inputs;
      const std::size_t half_out = test.count() / 2 * test.outputs;
      session.outputs(std::span<const float>(test.values).first(half),
                      std::span<float>(again).first(half_out));
      session.outputs(std::span<const float>(test.values).subspan(half),
                      std::span<float>(again).subspan(half_out));
      // Comparing bit patterns is stricter than comparing floats: 0 and -0 would count as
      // different.
      for (std::size_t k = 0; k < outputs.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(again[k]), std::bit_cast<std::uint32_t>(outputs[k]))
            << k;
    }
  }
  // The loops above leave the session on the reference engine with 4 threads, yet the classes must
  // agree with outputs from the engine of the case.
  std::vector<int> classes(test.count());
  session.classes(test.values, classes);
  for (std::size_t p = 0; p < test.count(); ++p) {
    ASSERT_EQ(classes[p], class_by_maximum(std::span<const float>(outputs).subspan(p * test.outputs,
                                                                                   test.outputs)));
  }

  // Restored, the weights save as they were, and the header reads back.
  Session restored;
  // A restore fills a network that already exists, so the same layer sizes are made first.
  restored.make_network(training.inputs, c.middle, training.outputs);
  restored.restore_weights(folder.path() + "/program.weights");
  // The name is set again so that the saved header can equal the program's byte for byte.
  restored.set_file_name("session");
  restored.save_weights(folder.path() + "/again.weights");
  EXPECT_EQ(folder.read("again.weights"), folder.read("program.weights"));
  const WeightFileHeader header = read_weight_file_header(folder.path() + "/program.weights");
  EXPECT_EQ(header.pass_count, session.pass_count());
  EXPECT_EQ(header.layer_sizes, (std::vector<int>{training.inputs, c.middle, training.outputs}));
  EXPECT_EQ(header.file_name, "session");
}

// The fields are given by position: name, classification, engine, threads, passes, middle units
// and test rows. Where the last is left out, the 40 of the struct holds. The names become part of
// the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sessions, AgainstTheProgram,
    ::testing::Values(
        SessionCase{"ClassesFastOneThread", true, EngineKind::kFast, 1, 30, 12},
        SessionCase{"ClassesFastThreeThreads", true, EngineKind::kFast, 3, 30, 120, 5000},
        SessionCase{"ClassesReference", true, EngineKind::kReference, 2, 30, 120, 5000},
        SessionCase{"FunctionFast", false, EngineKind::kFast, 1, 25, 9},
        SessionCase{"FunctionFastFourThreads", false, EngineKind::kFast, 4, 25, 150},
        SessionCase{"FunctionReference", false, EngineKind::kReference, 1, 25, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// A real pattern file read by the library is the set rt reads, and training
// that the program ends when every pattern is right ends there too.
TEST(LibrarySession, ReadsAPatternFileAsRtDoesAndStopsWhenDone) {
  ScratchFolder folder;
  const std::string examples = std::string(QNET_SOURCE_DIR) + "/examples/";
  // The pattern file is named by its full path, since the program runs inside the scratch folder.
  folder.write("session",
               "f p c\nm 4 12 3\nrt " + examples +
                   "iris.train\ns 3\nci 1\ne 0.2 0.1\nr 400 50\nsw program.weights\nq\n");
  ProgramRun run = run_program_in(folder.path(), "", {"--batch", "session"});
  ASSERT_TRUE(run.exited_cleanly()) << run.output;
  Session session;
  session.set_problem(Problem::kClassification);
  session.make_network(4, 12, 3);
  session.read_training_file(examples + "iris.train");
  // Pins the number of patterns read, so that a change to the example file shows here and not only
  // as differing weights.
  EXPECT_EQ(session.training_patterns(), 105);
  session.set_seed(3);
  session.randomize_weights(1.0f);
  session.set_rates(0.2f, 0.1f);
  const TrainingResult result = session.train(400);
  session.set_file_name("session");
  session.save_weights(folder.path() + "/library.weights");
  EXPECT_EQ(folder.read("library.weights"), folder.read("program.weights"));
  EXPECT_EQ(result.done, run.output.find("DONE") != std::string::npos);
  // Holds as long as the run does not reach its goal on pass 400 itself: it would then be done
  // with passes equal to 400. Changes to the seed or rates should keep clear of that.
  EXPECT_EQ(result.done, result.passes < 400);
}

// The stop flag ends a long run between passes; the pass count says how far
// it came, and a flag set before the run lets no pass start.
TEST(LibrarySession, StopsBetweenPassesWhenAsked) {
  const Rows training = make_rows(false, 30, 5);
  Session session;
  session.make_network(training.inputs, 4, training.outputs);
  session.set_training_targets(training.values, training.targets);
  // A tolerance this tight keeps the run from ending because all patterns are right, which would
  // hide whether the flag works.
  session.set_tolerance(0.001f);
  session.randomize_weights(0.5f);
  // Already true for the first run, which must therefore return with 0 passes rather than finish
  // one.
  std::atomic<bool> stop{true};
  TrainingResult none = session.train(10, &stop);
  EXPECT_TRUE(none.stopped);
  EXPECT_EQ(none.passes, 0);
  // Cleared before the thread starts; cleared later, it could wipe out the thread's own setting
  // and leave the run going.
  stop = false;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
  });
  const TrainingResult result = session.train(1000000000, &stop);
  // The thread refers to the local flag, so it must be finished before the flag goes out of scope.
  stopper.join();
  // A loaded machine may hold the run back until the flag is set: no pass at
  // all is then the right result, so only the stop itself is checked.
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.done);
  EXPECT_LT(result.passes, 1000000000);
  // The first run added no pass, so the session's total is still that of the second run alone.
  EXPECT_EQ(result.passes, session.pass_count());
}

struct FailureCase {
  const char* name;
  Error::Kind kind;
  // Part of the message.
  const char* says;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing. It gets a new session and the path of an empty scratch folder.
  void (*call)(Session& session, const std::string& folder);
};

void write_text(const std::string& path, const std::string& text) {
  write_disk_file(path, text);
}

// One row for each failure: test name, kind, a part of the message, and the calls that lead to it.
// Most rows make a valid network first, so that the error comes from the call being tested and not
// from a missing network.
const FailureCase kFailures[] = {
    {"NoNetwork", Error::Kind::kBadArgument, "there is no network",
     [](Session& s, const std::string&) {
       std::vector<float> out(3);
       s.outputs(std::vector<float>{1, 2}, out);
     }},
    {"LayerTooLarge", Error::Kind::kBadArgument, "32768",
     [](Session& s, const std::string&) { s.make_network(2, 32768, 2); }},
    {"RowsNotWhole", Error::Kind::kBadArgument, "whole rows",
     [](Session& s, const std::string&) {
       // Three values do not divide into rows of 2 inputs.
       s.make_network(2, 3, 2);
       s.set_training_classes(std::vector<float>{1, 2, 3}, std::vector<int>{1});
     }},
    {"ClassOutOfRange", Error::Kind::kBadArgument, "class 3",
     [](Session& s, const std::string&) {
       // With 2 outputs the classes run from 1 to 2, so 3 is the first number refused.
       s.make_network(2, 3, 2);
       s.set_training_classes(std::vector<float>{1, 2}, std::vector<int>{3});
     }},
    {"ValueNotFinite", Error::Kind::kBadArgument, "not finite",
     [](Session& s, const std::string&) {
       s.make_network(2, 3, 2);
       s.set_training_targets(std::vector<float>{1, NAN}, std::vector<float>{0, 1});
     }},
    {"ValueBelowTheLowest", Error::Kind::kBadArgument, "-32767",
     [](Session& s, const std::string&) {
       s.make_network(1, 3, 1);
       std::vector<float> out(1);
       s.outputs(std::vector<float>{-32768.0f}, out);
     }},
    {"NoTrainingPatterns", Error::Kind::kBadArgument, "no training patterns",
     [](Session& s, const std::string&) {
       s.make_network(2, 3, 2);
       s.train(1);
     }},
    {"PatternFileMissing", Error::Kind::kFile, "cannot open: ",
     [](Session& s, const std::string& folder) {
       s.make_network(2, 3, 2);
       s.read_training_file(folder + "/missing");
     }},
    {"PatternFileWithBadData", Error::Kind::kFile, "error while reading pattern 2",
     [](Session& s, const std::string& folder) {
       // The first pattern is good and the second names class 9 of 2, so the message must count to
       // pattern 2.
       write_text(folder + "/bad.pat", "1 2 1\n1 2 9\n");
       s.set_problem(Problem::kClassification);
       s.make_network(2, 3, 2);
       s.read_training_file(folder + "/bad.pat");
     }},
    {"WeightsRunOut", Error::Kind::kFile, "ran out of weights",
     [](Session& s, const std::string& folder) {
       // A 2 3 2 network needs 3 * (2 + 1) + 2 * (3 + 1) = 17 weights, biases included, and the
       // file holds one.
       write_text(folder + "/short.weights", "5r  m 2 3 2  file = x\n  1.000000e+00  1 1 to 2 1\n");
       s.make_network(2, 3, 2);
       s.restore_weights(folder + "/short.weights");
     }},
    {"WeightsUnreadable", Error::Kind::kFile, "scanf read error",
     [](Session& s, const std::string& folder) {
       // The header is well formed, so reading gets as far as the text that stands where a number
       // is due.
       write_text(folder + "/bad.weights", "5r  m 1 1 1  file = x\nabc\n");
       s.make_network(1, 1, 1);
       s.restore_weights(folder + "/bad.weights");
     }},
    {"SaveIntoNoFolder", Error::Kind::kFile, "cannot open: ",
     [](Session& s, const std::string& folder) {
       s.make_network(1, 1, 1);
       s.save_weights(folder + "/no/such/folder/w");
     }},
    {"HeaderWithoutSizes", Error::Kind::kFile, "no layer sizes",
     [](Session&, const std::string& folder) {
       // The first line has a pass count and a file name but no m part, which is where the sizes
       // stand.
       write_text(folder + "/odd.weights", "12r  file = x\n");
       read_weight_file_header(folder + "/odd.weights");
     }},
    {"HeaderOfNoFile", Error::Kind::kFile, "cannot open: ",
     [](Session&, const std::string& folder) { read_weight_file_header(folder + "/none"); }},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class LibraryFailure : public ::testing::TestWithParam<FailureCase> {};

// An Error must come out, its kind must match exactly, and its message need only contain the given
// part, so paths and wording around it are free. An exception of another type is not caught here,
// and GoogleTest reports it as a failure.
TEST_P(LibraryFailure, ThrowsItsKindWithTheMessage) {
  ScratchFolder folder;
  Session session;
  try {
    GetParam().call(session, folder.path());
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), GetParam().kind);
    EXPECT_NE(std::string(error.what()).find(GetParam().says), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, LibraryFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows are checked in vector lanes: a value the program cannot take is
// found wherever it stands in a long input, and the edges of the range pass.
TEST(LibrarySession, FindsAValueItCannotTakeAnywhereInTheRows) {
  // Two rows make 74 values, which is no multiple of 8, 16 or 32, so some values are left over
  // after the last full vector at these widths.
  constexpr int kInputs = 37;
  Session session;
  session.make_network(kInputs, 3, 1);
  std::vector<float> out(2);
  std::vector<float> rows(2 * kInputs, 0.5f);
  // The lowest value allowed, the largest float and the negative value closest to zero must all
  // pass; an exception from the call below would fail the test.
  rows[0] = -32767.0f;
  rows[1] = std::numeric_limits<float>::max();
  rows[2] = -std::numeric_limits<float>::denorm_min();
  session.outputs(rows, out);
  // The last entry is the first float below -32767, so the limit is tested to its exact edge.
  const float bad[] = {NAN, INFINITY, -INFINITY, -32768.0f, std::nextafter(-32767.0f, -INFINITY)};
  for (float value : bad) {
    // The positions lie on both sides of the boundaries at 8, 16 and 32 values, with the first
    // value and the last, number 73, which falls in the remainder.
    for (int at : {0, 7, 8, 15, 16, 31, 32, 2 * kInputs - 1}) {
      // A new copy for each try keeps a single bad value in the rows, so a throw can only be due
      // to that position.
      std::vector<float> with = rows;
      with[static_cast<std::size_t>(at)] = value;
      EXPECT_THROW(session.outputs(with, out), Error) << value << " at " << at;
    }
  }
}

// A failed read leaves no training set behind, and the session goes on.
TEST(LibrarySession, AFailedPatternFileLeavesNoSet) {
  ScratchFolder folder;
  // The first line is a complete pattern and the second breaks off at q, so the check for 0
  // patterns shows that the good one is not kept either.
  const std::string bad = folder.write("bad.pat", "1 2 0.5 0.5\n1 2 0.5 q\n");
  Session session;
  session.make_network(2, 3, 2);
  // A valid set is in place before the failed read, which must drop it as well.
  session.set_training_targets(std::vector<float>{1, 2}, std::vector<float>{0, 1});
  EXPECT_THROW(session.read_training_file(bad), Error);
  EXPECT_EQ(session.training_patterns(), 0);
  // Giving a set again and training on it shows that the error left the network usable.
  session.set_training_targets(std::vector<float>{1, 2}, std::vector<float>{0, 1});
  EXPECT_EQ(session.train(2).passes, 2);
}

// A weight file's path starts the message once: "cannot open" names it
// already, a file's contents do not.
TEST(LibrarySession, ARestoreNamesItsFileOnce) {
  ScratchFolder folder;
  const std::string missing = folder.path() + "/missing.weights";
  // Only a header, so the file opens and the failure comes from its contents.
  const std::string short_file = folder.write("short.weights", "5r  m 1 1 1  file = x\n");
  Session session;
  session.make_network(1, 1, 1);
  for (const auto& [path, message] :
       {std::pair{missing, "cannot open: " + missing},
        std::pair{short_file, short_file + ": >>>>> ran out of weights <<<<<"}}) {
    try {
      session.restore_weights(path);
      ADD_FAILURE() << "no error from " << path;
    } catch (const Error& error) {
      // Compares the whole message, because a search for a part of it would not notice the path
      // standing there twice.
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace qnet::testing
