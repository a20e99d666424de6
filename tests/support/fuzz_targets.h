// The bodies of the fuzz targets, shared by the libFuzzer programs and by the
// unit test that replays their seeds and every input that ever failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qnet::testing {

// The bytes are the keyboard's input to the command interpreter.
void fuzz_commands(const std::uint8_t* data, std::size_t size);
// The bytes are a pattern file, read under the settings its first byte picks.
void fuzz_patterns(const std::uint8_t* data, std::size_t size);
// The bytes are a weight file, restored into two shapes of network.
void fuzz_weights(const std::uint8_t* data, std::size_t size);

}  // namespace qnet::testing
