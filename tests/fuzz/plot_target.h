// The body of qnet-plot's fuzz target, shared by the libFuzzer program and by
// the test that replays every input that ever failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qnet::plot::testing {

// The bytes are read as a transcript, a weight file (with the same bytes as
// its patterns) and a prediction report; whatever reads is drawn, and every
// picture must be whole and valid XML text.
void fuzz_plot(const std::uint8_t* data, std::size_t size);

}  // namespace qnet::plot::testing
