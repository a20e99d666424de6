#!/bin/sh
# No object compiled with an instruction set's flags exports code that the
# linker may merge with another file's copy (a weak or unique global symbol):
# the copy it keeps could then run where the set is missing. Most telling in
# a build that does not inline (Debug).
# Usage: kernel_objects.sh OBJECT...   (the objects of the set files are checked)
#        kernel_objects.sh --fires COMPILER   (the check fails on an object that shares)
if [ "$1" = --fires ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  printf 'inline int shared(int x) { return x + 1; }\nint use(int x) { return shared(x); }\n' \
    > "$scratch/fixture.cpp"
  "$2" -O0 -c "$scratch/fixture.cpp" -o "$scratch/fixture_avx2.cpp.o" || exit 1
  if out=$(sh "$0" "$scratch/fixture_avx2.cpp.o"); then
    echo "passed an object that shares shared(int)"
    exit 1
  fi
  printf '%s\n' "$out" | grep -q 'shared(int)' || { echo "did not name shared(int): $out"; exit 1; }
  exit 0
fi
status=0
checked=0
for object in "$@"; do
  case $object in
    *_avx2.cpp.o | *_avx512.cpp.o) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  shared=$(nm -C "$object" | awk '$(NF-1) ~ /^[WVu]$/ || $1 ~ /^[WVu]$/' |
    grep -v -e '__asan' -e '__ubsan' -e '__sanitizer' -e '__tsan')
  if [ -n "$shared" ]; then
    printf '%s shares code with other files:\n%s\n' "$object" "$shared"
    status=1
  fi
done
if [ $checked -eq 0 ]; then
  echo "no object of an instruction set's file among the arguments"
  exit 1
fi
[ $status -ne 0 ] || echo "$checked objects of instruction-set files, none sharing code"
exit $status
