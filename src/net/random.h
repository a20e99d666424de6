// The weights' random generator: fixed here so that a seed always gives the
// same weights on every machine.
#pragma once

#include <cstdint>

namespace qnet {

class Random {
 public:
  void seed(std::uint32_t value) { state_ = value; }
  // 0 to 32767.
  int draw() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

 private:
  std::uint32_t state_ = 0;
};

}  // namespace qnet
