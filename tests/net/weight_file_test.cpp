/*
 * Saves network weights as text and restores them, checking both ways, mostly against files held
 * in memory. Bench joins a terminal, a host and an interpreter State; a test prepares layers or
 * the host's file map, saves or restores, then compares the printed text, the file's bytes, the
 * weights and the two counters pass_count and last_save_at. Session reaches the same code through
 * typed commands. Expected files are worked out by hand from the random draws, or come from one
 * network's save that another network then restores. The interrupt flag lies outside these
 * objects, so Bench clears it before use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "net/build.h"
#include "net/weight_file.h"
#include "net_session.h"
#include "platform/signals.h"
#include "shell/startup.h"
#include "support/disk_files.h"

namespace qnet::testing {
namespace {

// The interpreter over files in memory; layers are built directly or by commands.
struct Bench {
  // Builds one layer per size in order, so {4, 3, 2} gives the network that the command m 4 3 2
  // would. With no sizes the network stays empty.
  explicit Bench(const std::vector<int>& sizes = {})
      : terminal(false, false, ""), state(terminal, host) {
    // The flag is shared by the whole process, and a raised one makes save_weights throw
    // Interrupted, so a test must not inherit it.
    clear_interrupt();
    // This name ends the header of a saved file; the expected headers below read "file = stdin".
    state.settings.data_file_name = "stdin";
    for (int size : sizes)
      make_layer(state.network, size);
  }
  // Joins the pieces that the commands print into one string, so a test can compare the entire
  // output at once, and an empty string means nothing was printed.
  std::string run(const std::string& lines) {
    std::string joined;
    for (const std::string& piece : run_commands(state, terminal, lines))
      joined += piece;
    return joined;
  }
  // Calls restore_weights directly, without a command line. The output is cleared first so that
  // the result holds only this call's messages; the file read is the one named in the settings.
  std::string restore() {
    terminal.output.clear();
    restore_weights(state);
    return terminal.output;
  }
  // Works like restore: an empty result means that the save printed no message.
  std::string save() {
    terminal.output.clear();
    save_weights(state);
    return terminal.output;
  }
  // The weights into the units of the layers after the first, bias weights included.
  std::vector<float> weights() const {
    // Flattens the layers in order, and the units within them, with the bias weight last in its
    // unit. A {2, 2} network gives 6 floats, and indexes 2 and 5 are the bias weights.
    std::vector<float> all;
    for (const Layer& layer : state.network.layers)
      all.insert(all.end(), layer.weights.begin(), layer.weights.end());
    return all;
  }
  // Overwrites the bias weights too. Tests fill with a value the file does not hold, so a weight
  // that still has it was not read.
  void fill_weights(float value) {
    for (Layer& layer : state.network.layers)
      std::fill(layer.weights.begin(), layer.weights.end(), value);
  }

  // Members are constructed in the order declared, and state is built from terminal and host, so
  // both must stay above it.
  ScriptTerminal terminal;
  MemoryHost host;
  State state;
};

// Equal, with every NaN equal to every other.
bool same_weights(const std::vector<float>& a, const std::vector<float>& b) {
  // With both end iterators given, sequences of different lengths compare unequal instead of
  // reading past the shorter one. The comparison takes 0 and -0 as equal, so a test that cares
  // about the sign of a zero must check it separately.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

// Counts newline characters, so a last line without one is not counted.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Seed 0 on m 2 2 draws the pairs (r1, r2) (0, 21468) (9988, 22117) (3498,
// 16927) (16045, 19741) (12122, 8410) (12261, 27052), the third and sixth for
// the bias weights. Every r1 is at most 16383, so each weight is -r2 / 32768:
//   -21468 / 32768 = -0.6551513671875   -> -6.551514e-01
//   -22117 / 32768 = -0.674957275390625 -> -6.749573e-01
//   -19741 / 32768 = -0.602447509765625 -> -6.024475e-01
//   -8410 / 32768  = -0.25665283203125  -> -2.566528e-01
const char* kSeedZeroFile =
    "0r  m 2 2  file = stdin\n"
    " -6.551514e-01  1 1 to 2 1\n"
    " -6.749573e-01  1 2 to 2 1\n"
    " -6.024475e-01  1 1 to 2 2\n"
    " -2.566528e-01  1 2 to 2 2\n";

// Seed 7 draws (19564, 9806) (10868, 22674) (32531, 3365) (32034, 31790)
// (7985, 10913) (11213, 25363); r1 > 16383 gives a positive weight:
//   +9806 / 32768  = 0.29925537109375   -> 2.992554e-01
//   -22674 / 32768 = -0.69195556640625  -> -6.919556e-01
//   +31790 / 32768 = 0.97015380859375   -> 9.701538e-01
//   -10913 / 32768 = -0.333038330078125 -> -3.330383e-01
const char* kSeedSevenFile =
    "100r  m 2 2  file = xor\n"
    "  2.992554e-01  1 1 to 2 1\n"
    " -6.919556e-01  1 2 to 2 1\n"
    "  9.701538e-01  1 1 to 2 2\n"
    " -3.330383e-01  1 2 to 2 2\n";

// Ties the random draws, the weight range, the header and the line format together: a change in
// any of them shows up as a difference in bytes.
TEST(SaveWeightsTest, WritesTheDrawnWeightsByteForByte) {
  Session session;
  // Only ci prints here. The sw without a name writes to the default file name, weights.
  EXPECT_EQ(run_joined(session, "m 2 2\nci\nsw\n"), "seed = 0, range = - 1.00 to + 1.00\n");
  EXPECT_EQ(session.host.files["weights"], kSeedZeroFile);

  // Setting the seed alone changes no weight; the second ci draws them anew.
  run_commands(session, "s 7\nci\n");
  // The pass count opens the header, here as 100r, and a successful save copies it to
  // last_save_at.
  session.state.network.pass_count = 100;
  session.state.settings.data_file_name = "xor";
  EXPECT_EQ(run_joined(session, "sw xor.w\n"), "");
  EXPECT_EQ(session.host.files["xor.w"], kSeedSevenFile);
  EXPECT_EQ(session.state.network.last_save_at, 100);
}

// The plain printf form is the reference for the fast line formatter; only a
// NaN is written without its sign.
TEST(SaveWeightsTest, LineFormatMatchesPrintf) {
  // A fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937 random(99);
  // Edge cases that random bits would seldom hit: both zeros, the smallest subnormal and normal
  // floats, the largest finite ones, the non-finite ones, and values just below a power of ten,
  // where rounding to seven digits can carry into the exponent.
  std::vector<float> weights = {
      0.0f,          -0.0f,           1.0f,          -1.0f,          1e-45f,
      -1e-45f,       1.17549435e-38f, 3.4028235e38f, -3.4028235e38f, 0.5f,
      9.9999995e-7f, 9.999999e-1f,    INFINITY,      -INFINITY,      NAN};
  for (int i = 0; i < 200000; ++i) {
    // Random bits rather than random numbers spread the values over the whole range of exponents,
    // with subnormals and NaNs among them. Copying the bytes with memcpy is the defined way to
    // view them as a float.
    std::uint32_t bits = random();
    float weight;
    std::memcpy(&weight, &bits, sizeof weight);
    weights.push_back(weight);
  }
  // Unit numbers of one to five digits check that the fields grow with the number.
  const int units[] = {1, 9, 10, 784, 32767};
  // The longest line here takes 35 characters: 14 for the weight, 2 blanks, 7 for a source such as
  // "3 32767", 4 for " to ", 7 for the target and the newline. The reference needs one more for
  // the terminating zero that snprintf adds.
  char line[kWeightLineSize];
  char reference[kWeightLineSize];
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // The indexes walk through the 25 pairs of units and the three layers, and as 25 and 3 share
    // no factor, the 75 combinations come round in turn. For i = 7 the source is 10, the unit 9
    // and the layer 3.
    int source = units[i % 5];
    int unit = units[(i / 5) % 5];
    int layer = 2 + static_cast<int>(i % 3);
    // The returned size marks the end of the line; the comparison does not depend on a terminating
    // zero.
    std::size_t size = format_weight_line(line, weights[i], layer - 1, source, layer, unit);
    // Taking the absolute value clears the sign of a NaN, which printf could otherwise show as
    // -nan.
    const double weight = std::isnan(weights[i]) ? std::fabs(weights[i]) : weights[i];
    int expected = std::snprintf(reference, sizeof reference, "%14.6e  %1d %1d to %1d %1d\n",
                                 weight, layer - 1, source, layer, unit);
    ASSERT_EQ(std::string(line, size), std::string(reference, static_cast<std::size_t>(expected)))
        << weights[i];
  }
}

// A range of 0 multiplies the draws away but leaves their signs, and the file must show those
// signs.
TEST(SaveWeightsTest, ZeroRangeWritesSignedZeros) {
  Session session;
  // The second ci has no argument and so keeps the range 0 given to the first; only the seed
  // differs between the two files.
  run_commands(session, "m 2 2\nci 0\nsw\ns 7\nci\nsw plus\n");
  EXPECT_EQ(session.host.files["weights"],
            "0r  m 2 2  file = stdin\n"
            " -0.000000e+00  1 1 to 2 1\n"
            " -0.000000e+00  1 2 to 2 1\n"
            " -0.000000e+00  1 1 to 2 2\n"
            " -0.000000e+00  1 2 to 2 2\n");
  // Seed 7 with the range 0 kept: the first and third draws have r1 > 16383.
  EXPECT_EQ(session.host.files["plus"],
            "0r  m 2 2  file = stdin\n"
            "  0.000000e+00  1 1 to 2 1\n"
            " -0.000000e+00  1 2 to 2 1\n"
            "  0.000000e+00  1 1 to 2 2\n"
            " -0.000000e+00  1 2 to 2 2\n");
}

// Shows that the bias weights are left out of the file: a restore into a network filled with 5
// must leave just those at 5.
TEST(SaveWeightsTest, RoundTripKeepsWeightsPassCountAndBiasWeights) {
  Bench first({4, 3, 2});
  first.run("ci\n");
  first.state.network.pass_count = 37;
  EXPECT_EQ(first.save(), "");
  const std::string file = first.host.files["weights"];
  // One header and 4 * 3 + 3 * 2 = 18 weights; the 5 bias weights get no line.
  EXPECT_EQ(line_count(file), 1u + 18u);
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), "37r  m 4 3 2  file = stdin\n");

  Bench second({4, 3, 2});
  // Drawn weights lie between -1 and 1, so a 5 afterwards can only be one that the restore left
  // alone.
  second.fill_weights(5.0f);
  second.host.files["weights"] = file;
  EXPECT_EQ(second.restore(), "");
  EXPECT_EQ(second.state.network.pass_count, 37);
  EXPECT_EQ(second.state.network.last_save_at, 37);
  std::vector<float> before = first.weights();
  std::vector<float> after = second.weights();
  ASSERT_EQ(after.size(), before.size());
  // Layer 0 has no weights leading into it, so the check begins at layer 1. The bias weight is the
  // last of its unit.
  for (const Layer* layer : {&second.state.network.layers[1], &second.state.network.layers[2]}) {
    for (int unit = 0; unit < layer->unit_count; ++unit)
      EXPECT_EQ(layer->unit_weights(unit)[layer->weights_per_unit - 1], 5.0f);
  }
  std::size_t compared = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // Passes over the bias weights, which differ by design: first has its own, second still has 5.
    if (after[i] == 5.0f) continue;
    // The file keeps seven significant digits, which for a weight below 1 means an error of at
    // most about 5e-8, well inside the tolerance.
    EXPECT_NEAR(after[i], before[i], 1e-6) << i;
    ++compared;
  }
  // Guards the loop above, which would pass without comparing anything if the restore had read no
  // weights.
  EXPECT_EQ(compared, 18u);
  // What was read is written again unchanged.
  second.host.files.clear();
  // The map was emptied first, so the file compared next can only come from this save.
  second.save();
  EXPECT_EQ(second.host.files["weights"], file);
}

// Learning with huge rates drives weights past the float range; such a
// network is saved and restored like any other.
TEST(SaveWeightsTest, WeightsBeyondTheFloatRangeRestore) {
  Bench first({2, 2});
  const float weights[] = {INFINITY, -INFINITY, NAN, -NAN};
  Layer& layer = first.state.network.layers[1];
  // i / 2 picks the unit and i % 2 the source: i = 2 is unit 1, source 0, which is the third line
  // of the file. The bias weights keep what make_layer gave them.
  for (int i = 0; i < 4; ++i)
    layer.unit_weights(i / 2)[i % 2] = weights[i];
  EXPECT_EQ(first.save(), "");
  EXPECT_EQ(first.host.files["weights"],
            "0r  m 2 2  file = stdin\n"
            "           inf  1 1 to 2 1\n"
            "          -inf  1 2 to 2 1\n"
            "           nan  1 1 to 2 2\n"
            "           nan  1 2 to 2 2\n");
  Bench second({2, 2});
  second.host.files = first.host.files;
  EXPECT_EQ(second.restore(), "");
  // The comparison covers the bias weights as well. They agree because both networks were built
  // alike and the file does not touch them.
  EXPECT_TRUE(same_weights(second.weights(), first.weights()));
}

// The header stays one line whatever the command file's name holds.
TEST(SaveWeightsTest, ControlCharactersOfTheDataFileNameBecomeQuestionMarks) {
  Bench first({2, 2});
  // Holds six control characters, DEL among them, and one byte above 127. The six become question
  // marks and the high byte stays. A newline let through would end the header early, and the
  // restore would take the rest of the name for a weight.
  first.state.settings.data_file_name = std::string("a\tb\nc\rd\x1b\x7f\x01\xe9.cmd");
  EXPECT_EQ(first.save(), "");
  const std::string file = first.host.files["weights"];
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), "0r  m 2 2  file = a?b?c?d???\xe9.cmd\n");
  // The header and four weights; a split header would make it six.
  EXPECT_EQ(line_count(file), 5u);
  Bench second({2, 2});
  second.host.files = first.host.files;
  EXPECT_EQ(second.restore(), "");
}

// Shows which file a sw writes for different spellings of the command, with a fresh session for
// each row so that no name carries over.
TEST(WeightCommandsTest, FileNames) {
  struct Case {
    const char* commands;
    const char* printed;
    const char* written;
  };
  // A name is kept even when its command fails, so the later plain sw uses it. A * after a blank
  // or straight after sw starts a comment, but inside a name it belongs to the name: "sw*foo"
  // writes weights, while "sw foo*" writes foo*. Blanks between the two command letters, or none
  // before the name, make no difference.
  const Case cases[] = {
      {"m 2 2\nsw\n", "", "weights"},
      {"sw newname\nm 2 2\nsw\n", "there is no network\n", "newname"},
      {"rw newname\nm 2 2\nsw\n", "there is no network\n", "newname"},
      {"m 2 2\nrw other\nsw\n", "cannot open: other\n", "other"},
      {"m 2 2\nsw foo * a comment\n", "", "foo"},
      {"m 2 2\nsw*foo\n", "", "weights"},
      {"m 2 2\nsw   \n", "", "weights"},
      {"m 2 2\nswfoo\n", "", "foo"},
      {"m 2 2\ns  w  foo\n", "", "foo"},
      {"m 2 2\nsw foo*\n", "", "foo*"},
  };
  for (const Case& c : cases) {
    Session session;
    EXPECT_EQ(run_joined(session, c.commands), c.printed) << c.commands;
    // Exactly one file also shows that the commands which failed left nothing behind.
    EXPECT_EQ(session.host.files.size(), 1u) << c.commands;
    EXPECT_EQ(session.host.files.count(c.written), 1u) << c.commands;
  }
}

TEST(WeightCommandsTest, RestoreCommandReadsTheNamedFile) {
  Session session;
  session.host.files["xor.w"] = kSeedSevenFile;
  // The command letters may stand apart, as in "r w". The restore takes its pass count from the
  // file's header.
  EXPECT_EQ(run_joined(session, "m 2 2\nr w xor.w\nsw copy.w\n"), "");
  EXPECT_EQ(session.state.network.pass_count, 100);
  // rw and sw share one setting, so the name given last replaces xor.w.
  EXPECT_EQ(session.state.settings.weights_file_name, "copy.w");
  std::string copy = session.host.files["copy.w"];
  // The two headers may name different data files, so only the text from the first newline on is
  // compared. In kSeedSevenFile that newline is at index 23.
  EXPECT_EQ(copy.substr(copy.find('\n')), std::string(kSeedSevenFile).substr(23));
}

// Lets a save fail at creation, early in the writing, later in the writing and at the commit. In
// none of these may the old file be lost or the save be counted.
TEST(SaveWeightsTest, FailuresLeaveTheOldFileAndTheCount) {
  struct Case {
    const char* name;
    bool refuse_create;
    // SIZE_MAX puts the write fault out of reach, for the rows that must fail somewhere else.
    std::size_t fail_write_at;
    bool fail_commit;
    const char* printed;
  };
  const Case cases[] = {
      {"create", true, SIZE_MAX, false, "cannot open: weights\n"},
      {"header write", false, 1, false, "cannot write: weights\n"},
      {"weight write", false, 40, false, "cannot write: weights\n"},
      {"commit", false, SIZE_MAX, true, "cannot write: weights\n"},
  };
  for (const Case& c : cases) {
    Bench bench({2, 2});
    // Differs from the starting last_save_at of 0, so a save wrongly counted as done would show.
    bench.state.network.pass_count = 9;
    bench.host.files["weights"] = "old";
    if (c.refuse_create) bench.host.unwritable.push_back("weights");
    bench.host.write_faults["weights"] = {.at = c.fail_write_at, .commit = c.fail_commit};
    EXPECT_EQ(bench.run("sw\n"), c.printed) << c.name;
    // The old text can only survive a failed write if the new one is built apart from it and takes
    // its place at the commit.
    EXPECT_EQ(bench.host.files["weights"], "old") << c.name;
    EXPECT_EQ(bench.state.network.last_save_at, 0) << c.name;
  }
}

// Repeats the check on a real disk, where an interrupted save could leave a half-written file or a
// temporary one.
TEST(SaveWeightsTest, InterruptLeavesTheOldFileOnDisk) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("qnet-interrupt-" + std::to_string(::getpid()));
  // An earlier run that stopped halfway may have left a directory of this name, and its files
  // would upset the count below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string name = (dir / "weights").string();
  write_disk_file(name, "old");

  // Bench is tied to files in memory, so the parts are put together by hand around a PosixHost, in
  // the same order as there.
  ScriptTerminal terminal(false, false, "");
  PosixHost host;
  State state(terminal, host);
  state.settings.weights_file_name = name;
  make_layer(state.network, 50);
  make_layer(state.network, 50);
  // Raised before the save begins, so the test does not depend on timing.
  raise_interrupt_for_test();
  EXPECT_THROW(save_weights(state), Interrupted);
  // Without this the second save below would throw as well, and so could later tests.
  clear_interrupt();
  EXPECT_EQ(read_disk_file(name), "old");
  // No temporary is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(state.network.last_save_at, 0);
  // The same state must still be able to save after an interrupt: a header and 50 * 50 weights.
  save_weights(state);
  EXPECT_EQ(line_count(read_disk_file(name)), 1u + 2500u);
  fs::remove_all(dir);
}

// Feeds whole and broken files to a restore and checks the message, the counters and how far the
// weights were filled. A weight read before the failure stays in the network.
TEST(RestoreWeightsTest, StopsWithAMessageAndKeepsWhatWasRead) {
  struct Case {
    std::string text;
    std::string printed;
    // The header's number takes effect as soon as it is read, even if the weights then fail. The
    // 55 set beforehand stays only when no valid count is found.
    std::int64_t pass_count;
    // The weights read, in file order; the rest keep 7.
    std::vector<float> read;
    // Whether the network ended up filled; only then does last_save_at follow the pass count.
    bool complete;
  };
  // The text ended before the network was full.
  const char* ran_out = "\n>>>>> ran out of weights <<<<<\n\n";
  // Text stands where a number should be, or the number is out of range.
  const char* read_error = "\n>>>>> scanf read error <<<<<\n\n";
  // Only a note: the count was read but no r follows it, and the restore goes on.
  const char* mismatch = "note: weight format mismatch\n";
  // Two lines carry the annotation and two do not, since weights are taken by order and the rest
  // of a line is passed over.
  const std::string body = "  5.0e-01  1 1 to 2 1\n -0.25  1 2 to 2 1\n 0.125\n 2\n";
  const std::vector<float> all = {0.5f, -0.25f, 0.125f, 2.0f};
  // One number is taken per line, as far as it makes sense: "0.5-0.3" gives 0.5, "1e" gives 1 and
  // "+2e+" gives 2. Too large a number is an error, so 1e39 stops the restore, while one too small
  // becomes a zero with its sign. Rows with an embedded zero byte pass a length, as the string
  // would otherwise end there.
  const Case cases[] = {
      {"", ran_out, 55, {}, false},
      {"   \n\n  ", ran_out, 55, {}, false},
      {"12", ran_out, 12, {}, false},
      {"12r  m 2 2  file = x\n", ran_out, 12, {}, false},
      {"12r  m 2 2  file = x", ran_out, 12, {}, false},
      {"abc\n" + body, read_error, 55, {}, false},
      {"-r\n" + body, read_error, 55, {}, false},
      {"99999999999999999999r\n" + body, read_error, 55, {}, false},
      {"12r\n0.5\nzz\n", read_error, 12, {0.5f}, false},
      {"12r\n0.5\n-0.25\n", ran_out, 12, {0.5f, -0.25f}, false},
      {"12r\n0.5\n\n\n-0.25\n", ran_out, 12, {0.5f, -0.25f}, false},
      {"12r\n" + body, "", 12, all, true},
      {"  \n +12r\n" + body, "", 12, all, true},
      {"-0r\n" + body, "", 0, all, true},
      // No pass count is negative, and none lies beyond the count's range.
      {"-12r\n" + body, read_error, 55, {}, false},
      {"9223372036854775807r\n" + body, "", INT64_MAX, all, true},
      {"9223372036854775808r\n" + body, read_error, 55, {}, false},
      {"+12r\n" + body + "3\n4\n", "", 12, all, true},
      {"12q  m 2 2\n" + body, mismatch, 12, all, true},
      // Other sizes: a note, and the weights still taken by position.
      {"12r  m 3 1 2  file = x\n" + body,
       "note: weight file is for m 3 1 2, the network is m 2 2\n", 12, all, true},
      {"12q m 2 2 1\r\n" + body,
       std::string(mismatch) + "note: weight file is for m 2 2 1, the network is m 2 2\n", 12, all,
       true},
      {"12r m 2 99999\n" + body, "", 12, all, true},
      {"12q", std::string(mismatch) + ran_out, 12, {}, false},
      {"12r\r\n 0.5  1 1 to 2 1\r\n-0.25\r\n0.125\r\n2\r\n", "", 12, all, true},
      {"12r\n0.5\n-0.25\n0.125\n2", "", 12, all, true},
      {"12r\n0.5\n\r-0.25\n\r0.125\n\r2", "", 12, all, true},
      {"12r\n0.5-0.3\n-.25\n1e\n+2e+\n", "", 12, {0.5f, -0.25f, 1.0f, 2.0f}, true},
      {"12r\n1e39\n", read_error, 12, {}, false},
      {"12r\n0.5\n-1e39 x\n", read_error, 12, {0.5f}, false},
      {"12r\n1e999\n", read_error, 12, {}, false},
      {"12r\n3.5e38\n", read_error, 12, {}, false},
      {"12r\n3.4e38\n1e-50\n1e-40\n-1e-60\n", "", 12, {3.4e38f, 0.0f, 1e-40f, -0.0f}, true},
      // As a save writes the weights that learning drove past the float range.
      {"12r\n           inf\n -inf\n nan\n-nan  1 2 to 2 2\n",
       "",
       12,
       {INFINITY, -INFINITY, NAN, NAN},
       true},
      {"12r\n+INF\nInfinity\nNaN\n2\n", "", 12, {INFINITY, INFINITY, NAN, 2.0f}, true},
      {"12r\nin\n", read_error, 12, {}, false},
      {"12r\n-x\n", read_error, 12, {}, false},
      // strtod takes the 0 of 0x10; the rest of its line is passed over.
      {"12r\n0x10\n", ran_out, 12, {0.0f}, false},
      {"12r\n.\n", read_error, 12, {}, false},
      {std::string("12r\n\0.5\n", 8), read_error, 12, {}, false},
      {std::string("12r\n0.5\0junk\n-0.25\n0.125\n2\n", 27), "", 12, all, true},
      {std::string("12\0r\n", 5) + body, mismatch, 12, all, true},
      {"12r\n" + std::string(2000, '1') + "\n", read_error, 12, {}, false},
  };
  for (const Case& c : cases) {
    Bench bench({2, 2});
    bench.fill_weights(7.0f);
    // 55 and 44 differ from each other and from the counts in the files, so it is plain whether a
    // counter was kept or set.
    bench.state.network.pass_count = 55;
    bench.state.network.last_save_at = 44;
    bench.host.files["weights"] = c.text;
    std::string printed = bench.restore();
    // Four weights from sources and two bias weights, all marked as unread.
    std::vector<float> expected = {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f};
    // The places of the source weights in the flat list; 2 and 5 are bias weights, which a file
    // does not fill. A third number read therefore lands at index 3.
    const std::size_t positions[] = {0, 1, 3, 4};
    for (std::size_t i = 0; i < c.read.size(); ++i)
      expected[positions[i]] = c.read[i];
    EXPECT_EQ(printed, c.printed) << c.text;
    std::vector<float> weights = bench.weights();
    EXPECT_TRUE(same_weights(weights, expected)) << c.text;
    // The sign of a NaN means nothing.
    for (std::size_t i = 0; i < c.read.size(); ++i) {
      if (std::isnan(c.read[i])) continue;
      // same_weights cannot tell 0 from -0, but "-1e-60" must come back as -0.
      EXPECT_EQ(std::signbit(weights[positions[i]]), std::signbit(c.read[i])) << c.text;
    }
    EXPECT_EQ(bench.state.network.pass_count, c.pass_count) << c.text;
    EXPECT_EQ(bench.state.network.last_save_at, c.complete ? c.pass_count : 44) << c.text;
  }
}

// The open fails before a count or a weight is touched, so the network stays as it was.
TEST(RestoreWeightsTest, MissingFileChangesNothing) {
  Bench bench({2, 2});
  bench.fill_weights(7.0f);
  bench.state.network.pass_count = 55;
  bench.state.settings.weights_file_name = "no such file";
  EXPECT_EQ(bench.restore(), "cannot open: no such file\n");
  EXPECT_EQ(bench.weights(), std::vector<float>(6, 7.0f));
  EXPECT_EQ(bench.state.network.pass_count, 55);
}

// Restores one file into a network with one output unit more and into another with one fewer. The
// header's sizes only cause a note; they do not steer where a weight goes.
TEST(RestoreWeightsTest, OtherShapesFillByPositionOnly) {
  Bench small({4, 3, 2});
  small.run("ci\n");
  small.save();
  const std::string file = small.host.files["weights"];

  Bench larger({4, 3, 3});
  larger.fill_weights(7.0f);
  larger.host.files["weights"] = file;
  EXPECT_EQ(larger.restore(),
            "note: weight file is for m 4 3 2, the network is m 4 3 3\n"
            "\n>>>>> ran out of weights <<<<<\n\n");
  // The 15 weights into layer 2 match; layer 3 unit 1 and 2 take the file's 6
  // output weights; unit 3 keeps its 7s.
  std::vector<float> expected = small.weights();
  const Layer& output = larger.state.network.layers[2];
  for (int unit = 0; unit < 2; ++unit) {
    // Layer 2 takes 3 * 5 = 15 places in the flat list, and an output unit takes 4 with its bias.
    // Unit 1, source 2 is thus at 15 + 4 + 2 = 21.
    for (int source = 0; source < 3; ++source)
      EXPECT_NEAR(output.unit_weights(unit)[source], expected[15 + unit * 4 + source], 1e-6);
    EXPECT_EQ(output.unit_weights(unit)[3], 7.0f);
  }
  // Runs to 4 so as to include the bias weight of the unit that the file did not reach.
  for (int source = 0; source < 4; ++source)
    EXPECT_EQ(output.unit_weights(2)[source], 7.0f);
  // A restore that ran out does not count as being in step with a file.
  EXPECT_EQ(larger.state.network.last_save_at, 0);

  Bench fewer({4, 3, 1});
  fewer.host.files["weights"] = file;
  // This network needs 15 of the file's 18 weights; the last three are left unread without a
  // message.
  EXPECT_EQ(fewer.restore(), "note: weight file is for m 4 3 2, the network is m 4 3 1\n");
  // Unit 0, source 2 of the output layer, which is 15 + 2 = 17 in the flat list.
  EXPECT_NEAR(fewer.state.network.layers[2].weights[2], expected[17], 1e-6);
}

TEST(RestoreWeightsTest, ReadsAcrossAnySplitOfTheFile) {
  Bench source({30, 20, 5});
  source.run("ci\n");
  source.state.network.pass_count = 1234;
  source.save();
  const std::string file = source.host.files["weights"];
  // Small pieces cut through numbers, annotations and line ends. The file has 700 weight lines of
  // at least 27 characters, so even 4096 takes several reads.
  for (std::size_t chunk : {1, 3, 7, 4096}) {
    Bench copy({30, 20, 5});
    copy.host.read_chunk = chunk;
    copy.host.files["weights"] = file;
    EXPECT_EQ(copy.restore(), "") << chunk;
    copy.host.files.clear();
    copy.save();
    // Equal bytes prove the pass count and the weights in one comparison.
    EXPECT_EQ(copy.host.files["weights"], file) << chunk;
  }
}

// A line of a mangled weight file: a number of any size, or not, the
// annotation, bytes of any value, and a line end of either kind, or none.
std::string random_line(std::mt19937& random) {
  // Characters that matter to a parser of numbers and headers, so that an insertion often damages
  // a line in a telling place.
  const std::string alphabet = "0123456789 \n\r\t.-+eErq*x";
  std::string line;
  // One line in eight starts without a number.
  if (random() % 8 != 0) {
    // Exponents from -50 to 49 reach past both ends of the float range.
    double value = (static_cast<double>(random()) / 4294967296.0 - 0.5) *
                   std::pow(10.0, static_cast<int>(random() % 100) - 50);
    // Both forms occur: the one a save writes, and a shorter one with up to nine digits.
    char number[48];
    std::snprintf(number, sizeof number, random() % 2 ? "%14.6e" : "%.9g", value);
    line = number;
  }
  if (random() % 2) line += "  1 1 to 2 1";
  // Goes on with a chance of one in four, so most lines stay whole and a few take several
  // insertions.
  while (random() % 4 == 0) {
    // The added 1 allows an insertion at the end and avoids a division by zero for an empty line.
    std::size_t at = random() % (line.size() + 1);
    char c =
        random() % 2 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c);
  }
  // One line in five gets no end and so runs into the next.
  const char* ends[] = {"\n", "\n", "\n", "\r\n", ""};
  return line + ends[random() % 5];
}

// Files of random bytes, most of them close to a weight file: the restore
// always ends in one of its messages, takes the weights in order, and never
// stores a number beyond the float range (only inf and nan spelled out give
// weights that are not finite).
TEST(RestoreWeightsTest, ArbitraryBytesNeverBreakIt) {
  // No random text spells this value out.
  const float kUntouched = 3.14159274f;
  std::mt19937 random(20240611);
  const std::vector<std::string> endings = {"", "\n>>>>> ran out of weights <<<<<\n\n",
                                            "\n>>>>> scanf read error <<<<<\n\n"};
  std::vector<int> seen(endings.size());
  for (int round = 0; round < 3000; ++round) {
    // Without this header the first random line has to serve as one, which often fails.
    std::string text = random() % 2 ? "12r  m 3 3  file = x\n" : "";
    // 0 to 13 lines for the 9 weights needed, so files come out both too short and long enough.
    std::size_t lines = random() % 14;
    for (std::size_t i = 0; i < lines; ++i)
      text += random_line(random);
    std::string lower = text;
    // inf and nan are accepted in either case, so the search runs on lower case. The cast matters
    // because tolower is not defined for negative values other than EOF.
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool spells_non_finite =
        lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos;
    Bench bench({3, 3});
    bench.fill_weights(kUntouched);
    // A pass count is not negative, so the two counters can only be equal after a complete restore
    // has set both.
    bench.state.network.last_save_at = std::numeric_limits<std::int64_t>::min();
    bench.host.files["weights"] = text;
    bench.host.read_chunk = 1 + random() % 16;
    std::string printed = bench.restore();
    std::string note = "note: weight format mismatch\n";
    // The note about the format may come before any ending, so it is removed before the lookup.
    if (printed.rfind(note, 0) == 0) printed = printed.substr(note.size());
    auto ending = std::find(endings.begin(), endings.end(), printed);
    // Must stop the test on failure, as the next line uses the position as an index.
    ASSERT_NE(ending, endings.end()) << text;
    ++seen[ending - endings.begin()];
    bool complete = printed.empty();
    EXPECT_EQ(bench.state.network.last_save_at == bench.state.network.pass_count, complete) << text;
    const Layer& layer = bench.state.network.layers[1];
    // Once an unread weight has been met, a filled one after it means that a place was skipped.
    bool untouched_seen = false;
    for (int unit = 0; unit < 3; ++unit) {
      EXPECT_EQ(layer.unit_weights(unit)[3], kUntouched);
      for (int source = 0; source < 3; ++source) {
        float weight = layer.unit_weights(unit)[source];
        EXPECT_TRUE(spells_non_finite || std::isfinite(weight)) << text;
        if (weight == kUntouched) untouched_seen = true;
        if (untouched_seen && weight != kUntouched) ADD_FAILURE() << "out of order: " << text;
      }
    }
    if (complete) {
      EXPECT_FALSE(untouched_seen) << text;
    }
  }
  // The files reach every ending.
  for (int count : seen)
    EXPECT_GT(count, 100);
}

}  // namespace
}  // namespace qnet::testing
