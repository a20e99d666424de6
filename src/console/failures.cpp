#include "console/failures.h"

namespace qnet {
namespace {

// Each is the message's own words, found anywhere in one piece of output.
// "note: weight format mismatch" is left out: the restore goes on.
constexpr std::string_view kFailureMessages[] = {
    "cannot open",
    "cannot write",
    "can't stack up any more files",
    "unexpected text",
    "unexpected EOF",
    "out of range value",
    "erroneous value",
    "bad real value",
    "error while reading pattern",
    "there is no network",
    "there are no patterns",
    "there is no test set",
    "no test patterns",
    "not that many patterns in the test set",
    "there is no unit",
    "the network has no middle layer",
    "ran out of weights",
    "scanf read error",
    "out of memory",
    "line too long",
    "format too long",
    "shell command too long",
    "not a screen item",
};

}  // namespace

bool reports_failure(std::string_view text) {
  for (std::string_view message : kFailureMessages) {
    if (text.find(message) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qnet
