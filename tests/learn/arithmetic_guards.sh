#!/bin/sh
# The arithmetic header compiles as the build compiles it and refuses every
# setting that would change a rounding: fast-math and its parts, and excess
# precision, wherever the compiler marks the setting in its predefined
# macros (-ffast-math and -ffinite-math-only always).
# Usage: arithmetic_guards.sh COMPILER SOURCE_DIR
compiler=$1
source=$2
check() {
  echo '#include "learn/steps.h"' |
    "$compiler" -std=c++20 -I"$source" "$@" -fsyntax-only -x c++ - 2>&1
}
if ! check >/dev/null; then
  echo "the header does not compile with the build's own settings"
  exit 1
fi
macros() {
  # shellcheck disable=SC2086
  "$compiler" -std=c++20 $1 -dM -E -x c++ /dev/null 2>/dev/null |
    grep -E '__(FAST_MATH|FINITE_MATH_ONLY|ASSOCIATIVE_MATH|RECIPROCAL_MATH|NO_SIGNED_ZEROS|FLT_EVAL_METHOD)__' |
    sort
}
plain=$(macros "")
status=0
for flags in -ffast-math -ffinite-math-only "-fassociative-math -fno-signed-zeros -fno-trapping-math" \
  -freciprocal-math -fno-signed-zeros -mfpmath=387; do
  # shellcheck disable=SC2086
  if ! "$compiler" -std=c++20 $flags -E -x c++ /dev/null >/dev/null 2>&1; then
    echo "not taken by this compiler: $flags"
    continue
  fi
  if [ "$(macros "$flags")" = "$plain" ]; then
    echo "unmarked by this compiler: $flags"
    continue
  fi
  # shellcheck disable=SC2086
  if ! check $flags | grep -q "qnet's arithmetic needs"; then
    echo "not refused: $flags"
    status=1
  fi
done
exit $status
