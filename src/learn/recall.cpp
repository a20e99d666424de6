#include "learn/recall.h"

namespace qnet {

// Placeholder until recall is built.
void compute_distances(Network&) {}
void recall(Network&) {}

}  // namespace qnet
