// The exact model's limit on this processor: see limit_body.h.
#pragma once

namespace qnet::kernel_limit {

// Terms a step, and whether the processor runs the set; 0 when not.
struct Steps {
  int terms_per_step;
  // Makes `steps` steps; the result only keeps the work from being dropped.
  float (*run)(long steps, bool widened);
};

Steps portable();
Steps avx2();
Steps avx512();

}  // namespace qnet::kernel_limit
