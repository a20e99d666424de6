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

// Keeps in `kept` (-1 for none yet) the kPicks indices of least value,
// least first, the earlier of equals.
void keep_least(int* kept, const float* values, int index) {
  int at = kPicks;
  while (at > 0 && (kept[at - 1] < 0 || values[index] < values[kept[at - 1]]))
    --at;
  if (at == kPicks) return;
  for (int k = kPicks - 1; k > at; --k)
    kept[k] = kept[k - 1];
  kept[at] = index;
}

}  // namespace

void BoundedSearch::prepare(const ApproximatePanels& panels, const Layer& middle,
                            int most_candidates, const Projection* projection) {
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
  moved_panels_.resize(panels.scratch_floats(kBlockRows));
  moved_slots_ = panels.scratch_floats(kMostMoved) / std::max<std::size_t>(1, panels.inputs());
  moved_distances_.resize(kBlockRows * moved_slots_);
  moved_masks_.assign(static_cast<std::size_t>(panels.panel_count()), 0);
  near_panels_.resize(static_cast<std::size_t>(panels.panel_count()));
  moved_count_ = 0;
  // Room for every row of a block but the last to leave as many candidates
  // as it may, and the last every unit: the search then takes no memory, on
  // whichever thread it runs.
  reserve_pairs(static_cast<std::size_t>(kBlockRows - 1) * most_candidates_ + middle.unit_count);
  count_ = 0;
  projection_ = projection != nullptr && projection->usable() ? projection : nullptr;
  if (projection_ != nullptr) {
    const ApproximatePanels& units = projection_->units();
    projected_rows_.resize(kBlockRows * projection_->row_length());
    projected_.resize(static_cast<std::size_t>(kBlockRows) * units.padded_units());
    projected_minima_.resize(static_cast<std::size_t>(kBlockRows) * units.panel_count());
    const std::size_t left = static_cast<std::size_t>(kBlockRows) * middle.unit_count;
    left_.resize(left);
    left_weights_.resize(left);
    left_rows_.resize(left);
    left_distances_.resize(left);
  }
}

void BoundedSearch::approximate(const float* const* rows, int count) {
  set_rows(rows, count);
  panels_->distances(rows, count, block_.data(), stride_, minima_.data(),
                     static_cast<std::size_t>(panels_->panel_count()));
}

void BoundedSearch::set_rows(const float* const* rows, int count) {
  count_ = count;
  std::copy(rows, rows + count, rows_);
  // As approximate_panels leaves them.
  std::fill(minima_known_, minima_known_ + kBlockRows, true);
  forget_moves();
}

void BoundedSearch::approximate_panels(int first, int last) {
  if (first < last) {
    panels_->panel_distances(first, last, rows_, count_, block_.data(), stride_, minima_.data(),
                             static_cast<std::size_t>(panels_->panel_count()));
  }
}

void BoundedSearch::forget_moves() {
  const int lanes = panels_ != nullptr ? panels_->panel_units() : 1;
  for (int k = 0; k < moved_count_; ++k)
    moved_masks_[static_cast<std::size_t>(moved_[k] / lanes)] = 0;
  moved_count_ = 0;
}

int BoundedSearch::moved_slot(int unit) {
  const int lanes = panels_->panel_units();
  std::uint64_t& mask = moved_masks_[static_cast<std::size_t>(unit / lanes)];
  const std::uint64_t bit = std::uint64_t{1} << (unit % lanes);
  if ((mask & bit) != 0)
    return static_cast<int>(std::find(moved_, moved_ + moved_count_, unit) - moved_);
  mask |= bit;
  moved_[moved_count_] = unit;
  return moved_count_++;
}

void BoundedSearch::approximate_row(int r) {
  panels_->distances(rows_ + r, 1, block_row(r), stride_, minima_row(r),
                     static_cast<std::size_t>(panels_->panel_count()));
  minima_known_[r] = true;
}

void BoundedSearch::refresh(int unit, int row) {
  if (row + 1 >= count_) return;
  const int slot = moved_slot(unit);
  panels_->unit_distances(middle_->unit_weights(unit), rows_ + row + 1, count_ - row - 1,
                          moved_row(row + 1) + slot, moved_slots_);
}

void BoundedSearch::refresh_units(const int* units, const float* const* weights, int count) {
  forget_moves();
  if (count == 0 || count_ == 0) return;
  for (int k = 0; k < count; ++k)
    moved_slot(units[k]);
  panels_->vector_distances(weights, count, rows_, count_, moved_distances_.data(), moved_slots_,
                            moved_panels_.data());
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
  const int count = minima_known_[r] && panels_->repeats().empty()
                        ? bounds_.candidates(approximate, minima_row(r), panels_->panel_units(),
                                             middle_->unit_count, wanted, units)
                        : bounds_.candidates(approximate, middle_->unit_count, wanted, units);
  if (count < 0 || count > most_candidates_) return undecided();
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

int BoundedSearch::winner(int r) {
  const int count = moved_count_ == 0 ? gather(r, 1, 0) : moved_candidates(r);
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

int BoundedSearch::least_panel(int r) {
  const float* minima = minima_row(r);
  const int panels = panels_->panel_count();
  // The least in lanes first: an index kept as it goes would wait on each
  // comparison in turn.
  const float least = DistanceBounds::least(minima, panels);
  if (least != least) return -1;
  int first = 0;
  while (first + 1 < panels && minima[first] != least)
    ++first;
  return first;
}

int BoundedSearch::moved_candidates(int r) {
  ++tally_.rows;
  const float* stale = block_row(r);
  const float* minima = minima_row(r);
  const float* moved = moved_row(r);
  const int lanes = panels_->panel_units();
  const int panels = panels_->panel_count();
  const int units = middle_->unit_count;
  // The least of a panel's units that have not moved since the block's
  // distances: theirs stand.
  auto least_standing = [&](int p) {
    return DistanceBounds::least_but(stale + p * lanes, std::min(units - p * lanes, lanes),
                                     moved_masks_[static_cast<std::size_t>(p)]);
  };
  const float least_moved = DistanceBounds::least(moved, moved_count_);
  // A distance no less than the least: the moved units' and those of the
  // panel of least minimum. A NaN minimum is a NaN distance; the exact
  // kernel takes those.
  const int first = least_panel(r);
  if (first < 0 || least_moved != least_moved) return undecided();
  // Other threads wrote the block: its lines come from their caches, the
  // next row's while this one is searched.
  if (r == 0) {
    const char* all = reinterpret_cast<const char*>(minima_row(0));
    const std::size_t bytes = static_cast<std::size_t>(count_) * panels * sizeof(float);
    for (std::size_t at = 0; at < bytes; at += 64)
      __builtin_prefetch(all + at);
  }
  if (r + 1 < count_) {
    const int next = least_panel(r + 1);
    if (next >= 0) {
      const char* panel = reinterpret_cast<const char*>(block_row(r + 1) + next * lanes);
      for (std::size_t at = 0; at < lanes * sizeof(float); at += 64)
        __builtin_prefetch(panel + at);
    }
  }
  const double rough = bounds_.upper(std::min(least_moved, least_standing(first)));
  // NaN fails this too.
  if (!(rough < 0x1p127)) return undecided();
  // Every unit that may win lies within the rough limit; a panel whose
  // minimum exceeds it holds none of them.
  int* near = near_panels_.data();
  const int near_count = DistanceBounds::at_most(minima, 0, panels, bounds_.limit(rough), near);
  float least = least_moved;
  for (int n = 0; n < near_count; ++n) {
    const float standing = least_standing(near[n]);
    if (standing != standing) return undecided();
    least = std::min(least, standing);
  }
  const double bound = bounds_.upper(least);
  if (!(bound < 0x1p127)) return undecided();
  const float limit = bounds_.limit(bound);
  int count = 0;
  for (int n = 0; n < near_count; ++n) {
    const int p = near[n];
    const std::uint64_t mask = moved_masks_[static_cast<std::size_t>(p)];
    const int from = count;
    const int found = DistanceBounds::at_most(stale, p * lanes, std::min(units, (p + 1) * lanes),
                                              limit, units_.data() + from);
    for (int k = 0; k < found; ++k) {
      const int unit = units_[from + k];
      units_[count] = unit;
      count += (mask >> (unit - p * lanes) & 1) == 0;
    }
  }
  // The moved units among them, in unit order: the earlier of equals wins.
  for (int k = 0; k < moved_count_; ++k) {
    if (!(moved[k] <= limit)) continue;
    int at = count++;
    while (at > 0 && units_[at - 1] > moved_[k]) {
      units_[at] = units_[at - 1];
      --at;
    }
    units_[at] = moved_[k];
  }
  if (count > most_candidates_) return undecided();
  for (int k = 0; k < count; ++k) {
    pair_weights_[k] = middle_->unit_weights(units_[k]);
    pair_rows_[k] = rows_[r];
  }
  return count;
}

void BoundedSearch::pick_three(const int* found, int pairs, Candidate* out, int* counts) {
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

void BoundedSearch::nearest_three(Candidate* out, int* counts) {
  // Every row's candidates first, so that their exact sums advance side by side.
  int pairs = 0;
  int found[kBlockRows];
  for (int r = 0; r < count_; ++r) {
    found[r] = gather(r, kPicks, pairs);
    pairs += std::max(0, found[r]);
  }
  pick_three(found, pairs, out, counts);
}

void BoundedSearch::search_three(const float* const* rows, int count, Candidate* out, int* counts) {
  if (projection_ != nullptr && rest_ == 0) {
    count_ = count;
    std::copy(rows, rows + count, rows_);
    forget_moves();
    if (projected_three(out, counts)) {
      next_rest_ = 1;
      return;
    }
    ++tally_.failed;
    rest_ = next_rest_;
    next_rest_ = std::min(2 * next_rest_, kLongestRest);
  } else if (rest_ > 0) {
    --rest_;
  }
  approximate(rows, count);
  nearest_three(out, counts);
}

bool BoundedSearch::projected_three(Candidate* out, int* counts) {
  const Projection& projection = *projection_;
  const ApproximatePanels& projected = projection.units();
  const int units = middle_->unit_count;
  const std::size_t length = projection.row_length();
  const std::size_t stride = static_cast<std::size_t>(projected.padded_units());
  const int panels = projected.panel_count();
  const int lanes = projected.panel_units();
  const float inf = std::numeric_limits<float>::infinity();
  const float* projected_rows[kBlockRows];
  for (int r = 0; r < count_; ++r)
    projected_rows[r] = projected_rows_.data() + r * length;
  projection.project(rows_, count_, projected_rows_.data(), allowances_);
  projected.distances(projected_rows, count_, projected_.data(), stride, projected_minima_.data(),
                      static_cast<std::size_t>(panels));
  auto row_of = [&](int r) { return projected_.data() + r * stride; };
  auto minima_of = [&](int r) { return projected_minima_.data() + r * panels; };
  // Repeats are never picked; their minima may stay, which only widens the search.
  for (int r = 0; r < count_; ++r) {
    for (int unit : panels_->repeats())
      row_of(r)[unit] = inf;
  }
  // The bound to beat: the three units of least projected distance (in the
  // three panels of least minima), their approximate distances, the largest
  // upper bound.
  int samples = 0;
  int sampled_row[kBlockRows * kPicks];
  int sampled_unit[kBlockRows * kPicks];
  for (int r = 0; r < count_; ++r) {
    if (allowances_[r] < 0) continue;
    int best[kPicks] = {-1, -1, -1};
    const float* minima = minima_of(r);
    for (int p = 0; p < panels; ++p)
      keep_least(best, minima, p);
    const float* values = row_of(r);
    int nearest[kPicks] = {-1, -1, -1};
    for (int k = 0; k < kPicks && best[k] >= 0; ++k) {
      const int last = std::min(units, (best[k] + 1) * lanes);
      for (int m = best[k] * lanes; m < last; ++m) {
        if (values[m] < inf) keep_least(nearest, values, m);
      }
    }
    for (int k = 0; k < kPicks && nearest[k] >= 0; ++k) {
      left_weights_[samples] = middle_->unit_weights(nearest[k]);
      left_rows_[samples] = rows_[r];
      sampled_unit[samples] = nearest[k];
      sampled_row[samples++] = r;
    }
  }
  float sample_distances[kBlockRows * kPicks];
  panels_->pair_distances(left_weights_.data(), left_rows_.data(), samples, sample_distances);
  double bound[kBlockRows];
  int sampled[kBlockRows] = {};
  int first_sample[kBlockRows] = {};
  for (int r = 0; r < count_; ++r)
    bound[r] = 0.0;
  for (int k = 0; k < samples; ++k) {
    const int r = sampled_row[k];
    if (sampled[r]++ == 0) first_sample[r] = k;
    bound[r] = std::max(bound[r], bounds_.upper(sample_distances[k]));
  }
  // The units each row leaves, in unit order, from left_[first[r]].
  int first[kBlockRows + 1];
  bool bounded[kBlockRows];
  int left = 0;
  for (int r = 0; r < count_; ++r) {
    first[r] = left;
    // NaN fails this too.
    bounded[r] = sampled[r] == kPicks && bound[r] < 0x1p127;
    if (!bounded[r]) continue;
    const float limit = projection.limit(bound[r], allowances_[r]);
    const float* values = row_of(r);
    const float* minima = minima_of(r);
    for (int p = 0; p < panels; ++p) {
      if (!(minima[p] <= limit)) continue;
      left += DistanceBounds::at_most(values, p * lanes, std::min(units, (p + 1) * lanes), limit,
                                      left_.data() + left);
    }
  }
  first[count_] = left;
  // The pairs' distances cost about twice the panels' a term.
  if (left > count_ * units / 4) return false;
  // The samples' distances are known; the others' computed side by side,
  // into the places after the units left.
  int computed = 0;
  int* places = left_.data() + left;
  for (int r = 0; r < count_; ++r) {
    for (int k = first[r]; k < first[r + 1]; ++k) {
      int s = first_sample[r];
      const int end = s + (bounded[r] ? kPicks : 0);
      while (s < end && sampled_unit[s] != left_[k])
        ++s;
      if (s < end) {
        left_distances_[k] = sample_distances[s];
        continue;
      }
      left_weights_[computed] = middle_->unit_weights(left_[k]);
      left_rows_[computed] = rows_[r];
      places[computed++] = k;
    }
  }
  float* distances = left_distances_.data() + left;
  panels_->pair_distances(left_weights_.data(), left_rows_.data(), computed, distances);
  for (int c = 0; c < computed; ++c)
    left_distances_[places[c]] = distances[c];
  // Among the units left, the candidates as the approximate bounds leave them.
  int pairs = 0;
  int found[kBlockRows];
  for (int r = 0; r < count_; ++r) {
    const int* unit = left_.data() + first[r];
    const float* distance = left_distances_.data() + first[r];
    const int count = first[r + 1] - first[r];
    float lowest[kPicks] = {inf, inf, inf};
    for (int k = 0; bounded[r] && k < count; ++k) {
      float value = distance[k];
      for (int w = 0; w < kPicks; ++w) {
        if (value < lowest[w]) std::swap(value, lowest[w]);
      }
    }
    const double upper = bounds_.upper(lowest[kPicks - 1]);
    if (!bounded[r] || count < kPicks || !(upper < 0x1p127)) {
      // As approximate() and nearest_three() would have it.
      approximate_row(r);
      found[r] = gather(r, kPicks, pairs);
      pairs += std::max(0, found[r]);
      continue;
    }
    ++tally_.rows;
    ++tally_.projected;
    tally_.ruled_out += units - count;
    const float limit = bounds_.limit(upper);
    int kept = 0;
    for (int k = 0; k < count; ++k) {
      units_[pairs + kept] = unit[k];
      kept += distance[k] <= limit;
    }
    if (kept > most_candidates_) {
      ++tally_.undecided;
      found[r] = -1;
      continue;
    }
    for (int k = 0; k < kept; ++k) {
      pair_weights_[pairs + k] = middle_->unit_weights(units_[pairs + k]);
      pair_rows_[pairs + k] = rows_[r];
    }
    found[r] = kept;
    pairs += kept;
  }
  pick_three(found, pairs, out, counts);
  return true;
}

}  // namespace qnet
