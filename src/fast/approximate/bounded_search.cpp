#include "fast/approximate/bounded_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qnet {
namespace {

// The three smallest (distance, unit) pairs of a list in unit order, back in
// unit order: the only units recall can pick.
int three_nearest(const int* units, const float* distances, int count, Candidate* out) {
  Candidate best[kPicks];
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const Candidate candidate{units[k], distances[k]};
    if (kept == kPicks && !(candidate.distance < best[kPicks - 1].distance)) continue;
    int at = kept < kPicks ? kept++ : kPicks - 1;
    // After its equals: they are earlier units.
    while (at > 0 && candidate.distance < best[at - 1].distance) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = candidate;
  }
  for (int i = 1; i < kept; ++i) {
    for (int j = i; j > 0 && best[j - 1].unit > best[j].unit; --j)
      std::swap(best[j - 1], best[j]);
  }
  std::copy(best, best + kept, out);
  return kept;
}

}  // namespace

void BoundedSearch::prepare(const ApproximatePanels& panels, const Layer& middle,
                            int most_candidates) {
  if (panels.inputs() != bounds_inputs_) {
    bounds_ = DistanceBounds(panels.inputs());
    bounds_inputs_ = panels.inputs();
  }
  panels_ = &panels;
  middle_ = &middle;
  // The exact sums of a quarter of the units take about as long as the exact
  // kernel's search of them all (measured with every instruction set).
  most_candidates_ =
      most_candidates > 0 ? most_candidates : std::max(kPicks + 1, middle.unit_count / 4);
  stride_ = static_cast<std::size_t>(panels.padded_units());
  block_.resize(kBlockRows * stride_);
  minima_.resize(static_cast<std::size_t>(kBlockRows) * panels.panel_count());
  // Room for every row of a block but the last to leave as many candidates
  // as it may, and the last every unit: the search then takes no memory, on
  // whichever thread it runs.
  reserve_pairs(static_cast<std::size_t>(kBlockRows - 1) * most_candidates_ + middle.unit_count);
  count_ = 0;
}

void BoundedSearch::approximate(const float* const* rows, int count) {
  count_ = count;
  std::copy(rows, rows + count, rows_);
  const bool weights_finite = panels_->finite();
  for (int r = 0; r < count; ++r) {
    finite_[r] = weights_finite;
    for (int i = 0; finite_[r] && i < panels_->inputs(); ++i)
      finite_[r] = std::isfinite(rows[r][i]);
  }
  panels_->distances(rows, count, block_.data(), stride_, minima_.data(),
                     static_cast<std::size_t>(panels_->panel_count()));
}

void BoundedSearch::refresh(int unit, int row) {
  if (row + 1 >= count_) return;
  const int lanes = panels_->panel_units();
  const int panel = unit / lanes;
  float before[kBlockRows];
  for (int r = row + 1; r < count_; ++r)
    before[r] = block_row(r)[unit];
  panels_->unit_distances(middle_->unit_weights(unit), rows_ + row + 1, count_ - row - 1,
                          block_row(row + 1) + unit, stride_);
  // The panel's smallest kept exact: lowered by a nearer distance, found
  // again when the smallest moved away.
  // A weight moved to infinity or NaN: its distances may be NaN.
  const bool finite = panels_->finite();
  for (int r = row + 1; r < count_; ++r) {
    finite_[r] = finite_[r] && finite;
    float& least = minima_row(r)[panel];
    const float now = block_row(r)[unit];
    if (now <= least) {
      least = now;
    } else if (before[r] == least) {
      const float* distances = block_row(r) + panel * lanes;
      least = *std::min_element(distances, distances + lanes);
    }
  }
}

void BoundedSearch::reserve_pairs(std::size_t pairs) {
  if (units_.size() >= pairs) return;
  units_.resize(pairs);
  pair_weights_.resize(pairs);
  pair_rows_.resize(pairs);
  exact_.resize(pairs);
}

int BoundedSearch::gather(int r, int wanted, int pairs) {
  float* approximate = block_row(r);
  const float* row = rows_[r];
  ++tally_.rows;
  if (wanted == kPicks) {
    // Units that repeat earlier ones would tie with them: left out, they
    // cannot crowd the candidates.
    for (int unit : panels_->repeats())
      approximate[unit] = std::numeric_limits<float>::infinity();
  }
  int* units = units_.data() + pairs;
  // Repeats set above would leave the panels' minima short.
  const int count =
      finite_[r] && panels_->repeats().empty()
          ? bounds_.candidates(approximate, minima_row(r), panels_->panel_units(),
                               middle_->unit_count, wanted, units)
          : bounds_.candidates(approximate, middle_->unit_count, wanted, units);
  if (count < 0 || count > most_candidates_) {
    ++tally_.undecided;
    return -1;
  }
  for (int k = 0; k < count; ++k) {
    pair_weights_[pairs + k] = middle_->unit_weights(units[k]);
    pair_rows_[pairs + k] = row;
  }
  return count;
}

void BoundedSearch::exact(int pairs) {
  exact_distances(pair_weights_.data(), pair_rows_.data(), pairs, panels_->inputs(), exact_.data());
  tally_.exact += pairs;
}

int BoundedSearch::winner_among(int r) {
  const int count = gather(r, 1, 0);
  if (count < 0) return -1;
  // The only unit left wins without its distance.
  if (count == 1) return units_[0];
  exact(count);
  int best = 0;
  for (int k = 1; k < count; ++k) {
    if (exact_[k] < exact_[best]) best = k;
  }
  return units_[best];
}

int BoundedSearch::winner(int r) {
  return winner_among(r);
}

void BoundedSearch::nearest_three(Candidate* out, int* counts) {
  // Every row's candidates first, so that their exact sums advance side by side.
  int pairs = 0;
  int found[kBlockRows];
  for (int r = 0; r < count_; ++r) {
    found[r] = gather(r, kPicks, pairs);
    pairs += std::max(0, found[r]);
  }
  exact(pairs);
  int at = 0;
  for (int r = 0; r < count_; ++r) {
    if (found[r] < 0) {
      counts[r] = -1;
      continue;
    }
    counts[r] = three_nearest(units_.data() + at, exact_.data() + at, found[r], out + r * kPicks);
    at += found[r];
  }
}

}  // namespace qnet
