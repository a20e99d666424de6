// Each pattern set's count beside the results of its last evaluation.
#pragma once

#include <array>
#include <cstdint>

namespace qnet {

enum PatternSetIndex { TRAINING_SET = 0, TEST_SET = 1 };
enum Criterion { TOL = 0, MAX = 1 };

// A pattern's judgement by each criterion, as the marks after its listed
// values show it.
struct Marks {
  bool right_by_tolerance = false;
  bool right_by_maximum = false;
};

struct SetStats {
  std::int64_t pattern_count = 0;
  std::int64_t evaluated_at = 0;
  std::int64_t right = 0;
  std::int64_t wrong = 0;
  float error_per_unit = 0.0f;
  float percent_right = 0.0f;
};

// Blocks in the order TOL training, TOL test, MAX training, MAX test.
struct SetStatsTable {
  std::array<SetStats, 4> blocks{};
  SetStats& at(Criterion criterion, int set) { return blocks[criterion * 2 + set]; }
  const SetStats& at(Criterion criterion, int set) const { return blocks[criterion * 2 + set]; }
  std::int64_t pattern_count(int set) const { return at(TOL, set).pattern_count; }
  // The set's count of patterns, the same in both its blocks.
  void set_pattern_count(int set, std::int64_t count) {
    at(TOL, set).pattern_count = count;
    at(MAX, set).pattern_count = count;
  }
};

}  // namespace qnet
