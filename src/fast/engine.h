// The fast path of learning and evaluation: the same picks, values and
// weights as the plain loops, bit for bit, from the exact vector kernel over
// tiled weights, partial distance search started near the last answer, and
// evaluation spread over the cores. Its storage is kept from one pass to the
// next, so that a run takes no memory after its first pass. The plain loops
// call in through these functions alone.
#pragma once

#include <cstdint>
#include <string>

#include "net/network.h"

namespace qnet {

struct State;
struct Engine;

// The engine as the environment asks, read once at start-up: "reference"
// for engine_name gives the plain loops; threads, a count from 1 up, the
// evaluation threads, by default one per processor the program may use.
// Either may be null or empty. Returns a warning line (with its line feed,
// after the program's name) for each value not understood, naming what is
// used instead.
std::string configure_engine(Engine& engine, const char* engine_name, const char* threads,
                             int processors, const std::string& program = "qnet");

// How the fast path goes about a layer, from measured costs.
struct EngineChoice {
  // Evaluating threads, the calling thread among them.
  int threads = 1;
  // Approximate distances and their bounds first, the exact kernel after.
  bool bounded = false;
  // The small layer's own kernels (which run on one thread).
  bool small_layer = false;
};
// What the choice is for: a pass's learning, a set's evaluation, or a set's
// values one by one (a listing or outputs), which the general kernel gives.
enum class EngineWork { learning, evaluation, values };
// The choice for the work on a set of `patterns`.
EngineChoice choose_engine(const Engine& engine, const Network& network, std::int64_t patterns,
                           EngineWork work);

// The fast path serves networks of three layers, the shape recall is made for.
bool fast_path_applies(const Network& network);
// Every training pattern in order: its winner found and moved, its output
// weights moved, as the plain pass does.
void fast_train_patterns(State& state);
// The set's counts, total error and results, with a line for each pattern
// when listing, and the network left as the plain evaluation leaves it (the
// last pattern presented and recalled), also when Ctrl-C or the user stops
// it. The set's evaluated_at and counts have been reset by the caller. 1 when
// the user stopped the listing.
int fast_evaluate_set(State& state, int set, bool listing);
// Every pattern's output values, as the listing shows them; on Ctrl-C,
// Interrupted.
void fast_set_outputs(State& state, int set, float* outputs);

}  // namespace qnet
