#!/bin/sh
# The check of the kernel bodies' includes passes on the repository, and in a
# scratch tree fails on each way a body can pull in library code, naming the
# body and the include.
# Usage: kernel_bodies.sh SOURCE_DIR
source=$1
script=$source/.ci/kernel-bodies
if ! out=$(bash "$script" "$source"); then
  echo "$out"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# expect WHAT: the check fails and prints WHAT.
expect() {
  if out=$(bash "$script" "$scratch"); then
    echo "passed, but should have failed with: $1"
    status=1
  elif ! printf '%s\n' "$out" | grep -qF "$1"; then
    printf 'failed without naming %s:\n%s\n' "$1" "$out"
    status=1
  fi
}
mkdir -p "$scratch/src/fast/a" "$scratch/src/fast/b" "$scratch/src/other" "$scratch/src/learn"
printf '#include <immintrin.h>\n#include <cstdint>\n#include "fast/a/a_vectors.h"\n' \
  > "$scratch/src/fast/a/a_kernels.h"
printf '#pragma once\n' > "$scratch/src/fast/a/a_vectors.h"
printf '#include "fast/a/a_kernels.h"\n' > "$scratch/src/fast/a/a_body.h"
printf '#include "b_kernels.h"\n#include "learn/arithmetic.h"\n' > "$scratch/src/fast/b/b_body.h"
printf '#include <cfloat>\n' > "$scratch/src/learn/arithmetic.h"
printf '#include <cstddef>\n' > "$scratch/src/fast/b/b_kernels.h"
if ! out=$(bash "$script" "$scratch"); then
  printf 'failed on allowed includes:\n%s\n' "$out"
  exit 1
fi
printf '#if defined(X)\n  #  include <cmath>\n#endif\n' >> "$scratch/src/fast/a/a_body.h"
expect "src/fast/a/a_body.h: includes <cmath>"
printf '#pragma once\n#include <vector>\n' > "$scratch/src/fast/a/a_vectors.h"
expect "src/fast/a/a_body.h -> fast/a/a_kernels.h -> fast/a/a_vectors.h: includes <vector>"
printf '#include <cmath>\n' >> "$scratch/src/learn/arithmetic.h"
expect "src/fast/b/b_body.h -> learn/arithmetic.h: includes <cmath>"
printf '#include "other/steps.h"\n' >> "$scratch/src/fast/b/b_kernels.h"
printf '#pragma once\n' > "$scratch/src/other/steps.h"
expect "src/fast/b/b_body.h -> b_kernels.h: includes \"other/steps.h\", from outside its folder"
exit $status
