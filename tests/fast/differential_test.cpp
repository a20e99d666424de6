// Both engines over generated sessions: the plain loops and the fast path on
// several threads and on one, with every vector kernel the processor runs,
// must print and save the same bytes. The sessions take layer sizes on both
// sides of the tile widths, both problem types, values near the float range's
// end with a lower rate that overshoots into infinite and NaN weights, and
// coarse values that give equal distances.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fast/engine.h"
#include "fast/recall.h"
#include "platform/processors.h"
#include "support/fakes.h"

namespace qnet::testing {
namespace {

// A session's layers and sets, where it is not left to chance.
struct Shape {
  int inputs;
  int middle;
  int outputs;
  int training;
  int test;
  // Patterns about a few centres, as images are: the projection's bound
  // then rules most units out.
  bool clustered = false;
};

class SessionMaker {
 public:
  explicit SessionMaker(unsigned seed) : random_(seed) {}

  // The command text of one session; its test set is left in `test_file`,
  // a weight file with infinite and NaN weights in `weight_file`. A shape
  // given fixes the sizes, and the passes to two.
  std::string make(std::string& test_file, std::string& weight_file, const Shape* shape = nullptr) {
    const int inputs = shape ? shape->inputs : pick({1, 2, 3, 15, 16, 17, 33});
    const int middle =
        shape ? shape->middle : pick({1, 2, 3, 4, 5, 8, 9, 23, 24, 25, 47, 48, 49, 64, 65, 97});
    const int outputs = shape ? shape->outputs : pick({1, 2, 3, 7});
    classification_ = below(2) == 0;
    values_ = below(4);
    clustered_ = shape != nullptr && shape->clustered;
    std::string text = classification_ ? "f p c\n" : "f p g\n";
    text += "m " + std::to_string(inputs) + " " + std::to_string(middle) + " " +
            std::to_string(outputs) + "\n";
    text += "rt {\n" + patterns(inputs, outputs, shape ? shape->training : 5 + below(40)) + "}\n";
    test_file = patterns(inputs, outputs, shape ? shape->test : 1 + below(20));
    text += "tf test\n";
    text += "s " + std::to_string(below(32768)) + "\n";
    const std::string range = pick_text({"1", "0.5", "1000", "3e38"});
    const std::string rates = std::string(pick_text({"0.5", "0.1", "1", "0"})) + " " +
                              pick_text({"0.5", "0.3", "2", "1"});
    // Clustered patterns, learned: units move to them.
    text += "ci " + (clustered_ ? std::string("0.5") : range) + "\n";
    text += "e " + (clustered_ ? std::string("0.5 0.5") : rates) + "\n";
    text += "t " + pick_text({"0.1", "0.4", "0.9"}) + "\n";
    if (clustered_ || below(3) == 0) {
      weight_file = clustered_ ? clustered_weights(inputs, middle, outputs)
                               : weights(inputs * middle + middle * outputs);
      text += "rw odd\n";
    }
    text += shape
                ? std::string("r 2 1\n")
                : "r " + std::to_string(1 + below(12)) + " " + std::to_string(1 + below(4)) + "\n";
    // The units as the last evaluation left them, then listings of both sets.
    text += "l 2\nl 3\nw 3 1\np\nt\np0\nt0\n";
    text += "sw first\n";
    text += "e 2 2\nr 3 1\nl 2\nl 3\n";
    text += typed_pattern(inputs) + "\n";
    text += "sw second\nq\n";
    return text;
  }

 private:
  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  int pick(std::initializer_list<int> choices) { return choices.begin()[below(choices.size())]; }
  std::string pick_text(std::initializer_list<const char*> choices) {
    return choices.begin()[below(static_cast<int>(choices.size()))];
  }

  // Ordinary, coarse (many equal distances), or near the float range's end.
  std::string value() {
    switch (values_) {
      case 0:
        return std::to_string(below(2001) / 1000.0 - 1.0);
      case 1:
        return pick_text({"0", "0.5", "1"});
      case 2:
        return below(4) == 0 ? "3e38" : std::to_string(below(1001) / 1000.0);
      default:
        return below(3) == 0 ? "2e38" : pick_text({"0", "1", "-1"});
    }
  }

  std::string patterns(int inputs, int outputs, int count) {
    std::string text;
    for (int p = 0; p < count; ++p) {
      // Eight values a line: a line holds at most 256 characters.
      for (int i = 0; i < inputs; ++i)
        text.append(clustered_ ? centred(p * 7, i) : value()).push_back(i % 8 == 7 ? '\n' : ' ');
      if (classification_) {
        text.append(std::to_string(1 + below(outputs)));
      } else {
        for (int o = 0; o < outputs; ++o)
          text.append(" ").append(std::to_string(below(101) / 100.0));
      }
      text.push_back('\n');
    }
    return text;
  }

  // Input i of a pattern about centre c % 15, or of a unit there.
  std::string centred(int c, int i) {
    return std::to_string((c % 5 + i % (2 + c % 3)) / 8.0 + below(11) / 1000.0);
  }

  // Middle units about the patterns' centres, any output weights.
  std::string clustered_weights(int inputs, int middle, int outputs) {
    std::string text = "0r\n";
    for (int m = 0; m < middle; ++m) {
      for (int i = 0; i < inputs; ++i)
        text.append(centred(m, i)).push_back('\n');
    }
    for (int w = 0; w < middle * outputs; ++w)
      text.append(std::to_string(below(2001) / 1000.0 - 1.0)).push_back('\n');
    return text;
  }

  // Now and then an infinite or NaN weight, of either sign.
  std::string weights(int count) {
    std::string text = "0r\n";
    for (int w = 0; w < count; ++w) {
      text.append(below(6) == 0 ? pick_text({"nan", "-nan", "inf", "-inf"}) : value());
      text.push_back('\n');
    }
    return text;
  }

  std::string typed_pattern(int inputs) {
    std::string text;
    for (int i = 0; i < inputs; ++i) {
      if (i > 0) text.push_back(i % 8 == 0 ? '\n' : ' ');
      text.append(value());
    }
    return text;
  }

  std::mt19937 random_;
  bool classification_ = false;
  int values_ = 0;
  bool clustered_ = false;
};

struct Outcome {
  std::string screen;
  std::map<std::string, std::string> files;
  // Every layer's weights and values at the end, beyond what a file shows.
  std::vector<std::vector<float>> weights;
  std::vector<std::vector<float>> values;
};

bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].size() != b[k].size()) return false;
    if (!a[k].empty() && std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(float)) != 0)
      return false;
  }
  return true;
}

// On `threads` threads, each evaluation spread over all of them; the bounds
// first from so many terms a pattern.
Outcome run_session(const std::string& commands, const std::string& test_file,
                    const std::string& weight_file, std::shared_ptr<FastWorkspace> workspace,
                    double bounded_terms = Engine{}.bounded_terms, int threads = 3) {
  Session session(commands);
  session.host.files["test"] = test_file;
  session.host.files["odd"] = weight_file;
  session.state.engine.fast = workspace != nullptr;
  session.state.engine.workspace = workspace;
  session.state.engine.threads = threads;
  session.state.engine.terms_per_thread = 0;
  session.state.engine.bounded_terms = bounded_terms;
  Outcome outcome;
  outcome.screen = session.run();
  outcome.files = session.host.files;
  for (const Layer& layer : session.state.network.layers) {
    outcome.weights.push_back(layer.weights);
    outcome.values.push_back(layer.values);
  }
  return outcome;
}

// Sessions of the generator's seeds, each shaped by chance or by `shape`,
// on every kernel and variant of the fast path against the plain loops.
void expect_agreement(unsigned first_seed, unsigned last_seed, const Shape* shape = nullptr) {
  std::vector<Vectors> kernels;
  for (Vectors vectors : kEveryVectors) {
    if (PrototypeTiles::chosen(vectors) == vectors) kernels.push_back(vectors);
  }
  for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
    SessionMaker maker(seed);
    std::string test_file;
    std::string weight_file;
    const std::string commands = maker.make(test_file, weight_file, shape);
    SCOPED_TRACE("session " + std::to_string(seed) + (shape ? "" : ":\n" + commands));
    const Outcome plain = run_session(commands, test_file, weight_file, nullptr);
    ASSERT_NE(plain.screen.find("running . . ."), std::string::npos);
    for (Vectors vectors : kernels) {
      // The exact kernel alone, the bounds first on every layer (learning on
      // 2, 3 and 7 threads, workers ahead of the learner), and on one thread
      // the small layers' own evaluation.
      struct Variant {
        double bounded_terms;
        int threads;
        const char* name;
      };
      for (const Variant& variant :
           {Variant{std::numeric_limits<double>::infinity(), 3, "exact"},
            Variant{0.0, 3, "bounded"}, Variant{0.0, 2, "bounded, 2 threads"},
            Variant{0.0, 7, "bounded, 7 threads"},
            Variant{Engine{}.bounded_terms, 1, "one thread"}}) {
        const Outcome fast =
            run_session(commands, test_file, weight_file, std::make_shared<FastWorkspace>(vectors),
                        variant.bounded_terms, variant.threads);
        const std::string name =
            "kernel " + std::to_string(static_cast<int>(vectors)) + ", " + variant.name;
        EXPECT_EQ(fast.screen, plain.screen) << name;
        EXPECT_EQ(fast.files, plain.files) << name;
        EXPECT_TRUE(same_bits(fast.weights, plain.weights)) << name;
        EXPECT_TRUE(same_bits(fast.values, plain.values)) << name;
      }
    }
  }
}

TEST(Differential, EveryByteAgreesOnGeneratedSessions) {
  expect_agreement(1, 60);
}

// Layers of an image's size, more than 300 units.
TEST(Differential, EveryBitAgreesOnLayersOfAnImagesSize) {
  const Shape images{784, 301, 10, 8, 3};
  expect_agreement(61, 61, &images);
}

// A layer and a test set large enough for the projection's bound.
TEST(Differential, EveryBitAgreesWhereTheProjectionBounds) {
  const Shape projected{128, 150, 3, 300, 2100, true};
  expect_agreement(63, 64, &projected);
}

// A test set of more patterns than the fast path lists at once.
TEST(Differential, EveryBitAgreesOnListingsLongerThanAChunk) {
  const Shape many{2, 40, 2, 20, 4100};
  expect_agreement(62, 62, &many);
}

}  // namespace
}  // namespace qnet::testing

namespace qnet::testing {
namespace {

// A listing stopped at "More?" leaves the counts as far as listed and the
// last pattern listed in the network, on either engine.
TEST(Differential, AListingStoppedAtMoreLeavesTheSameState) {
  std::string keys = "m 2 9 2\rrt {\r";
  for (int p = 0; p < 12; ++p) {
    keys += std::to_string(p % 4 * 0.25) + " " + std::to_string(p % 3 * 0.5) + " " +
            std::to_string(p % 2) + " " + std::to_string(1 - p % 2) + "\r";
  }
  // The run takes a waiting key after each pass: four blanks for it.
  keys += "}\rs 3\rci\rr 4 4\r    p\r";
  std::string screens[2];
  for (bool fast : {false, true}) {
    Session session(keys, true, true);
    session.state.engine.fast = fast;
    // "More?" inside the listing.
    session.state.settings.lines_per_page = 5;
    session.terminal.add_keys({'q', 'l', ' ', '2', '\r', 'l', ' ', '3', '\r', 'P', ' ', ' '});
    screens[fast] = session.run();
  }
  EXPECT_NE(screens[0].find("More?"), std::string::npos) << screens[0];
  EXPECT_EQ(screens[1], screens[0]);
}

}  // namespace
}  // namespace qnet::testing
