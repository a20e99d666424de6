#include "patterns/pattern_rows.h"

#include <algorithm>

namespace qnet {
namespace {

// Blocks start small and double up to about a mebibyte, so a small set wastes
// little and a large one at most part of one block.
constexpr std::size_t kFirstBlockRows = 16;
constexpr std::size_t kLargestBlockFloats = std::size_t{1} << 18;

}  // namespace

float* PatternRows::append() {
  std::size_t length = std::max<std::size_t>(row_length_, 1);
  std::size_t used = blocks_.empty() ? 0 : blocks_.back().first_row + blocks_.back().capacity;
  if (blocks_.empty() || count_ == used) {
    std::size_t rows = blocks_.empty() ? kFirstBlockRows : blocks_.back().capacity * 2;
    rows = std::min(rows, std::max<std::size_t>(1, kLargestBlockFloats / length));
    Block block{std::unique_ptr<float[]>(new float[rows * length]), count_, rows};
    blocks_.push_back(std::move(block));
  }
  float* row = locate(count_);
  std::fill(row, row + row_length_, 0.0f);
  ++count_;
  return row;
}

void PatternRows::truncate(std::size_t count) {
  if (count >= count_) return;
  count_ = count;
  while (!blocks_.empty() && blocks_.back().first_row >= count_) {
    blocks_.pop_back();
  }
}

std::size_t PatternRows::contiguous_rows(std::size_t index) const {
  if (index >= count_) return 0;
  // A small set lies in its first block.
  if (index < blocks_.front().capacity) return std::min(count_, blocks_.front().capacity) - index;
  auto found = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                [](std::size_t i, const Block& b) { return i < b.first_row; });
  const Block& block = *(found - 1);
  return std::min(count_, block.first_row + block.capacity) - index;
}

float* PatternRows::locate(std::size_t index) const {
  std::size_t length = std::max<std::size_t>(row_length_, 1);
  // A small set lies in its first block.
  if (index < blocks_.front().capacity) return blocks_.front().values.get() + index * length;
  auto found = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                [](std::size_t i, const Block& b) { return i < b.first_row; });
  const Block& block = *(found - 1);
  return block.values.get() + (index - block.first_row) * length;
}

}  // namespace qnet
