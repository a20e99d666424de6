// The rows of one pattern set on one layer: fixed-length rows of floats in the
// order read, kept in a few large blocks so that a big set is neither copied
// when it grows nor held in twice its size.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qnet {

class PatternRows {
 public:
  explicit PatternRows(std::size_t row_length = 0) : row_length_(row_length) {}

  std::size_t row_length() const { return row_length_; }
  std::size_t size() const { return count_; }
  // A new zeroed row at the end. Throws std::bad_alloc.
  float* append();
  // Keeps only the first count rows.
  void truncate(std::size_t count);
  void clear() { truncate(0); }
  float* row(std::size_t index) { return locate(index); }
  const float* row(std::size_t index) const { return locate(index); }
  // The rows from index on that follow row(index) directly in memory, that
  // row included: at least 1 while index < size().
  std::size_t contiguous_rows(std::size_t index) const;

 private:
  struct Block {
    std::unique_ptr<float[]> values;
    std::size_t first_row;
    std::size_t capacity;  // in rows
  };
  float* locate(std::size_t index) const;

  std::size_t row_length_;
  std::size_t count_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace qnet
