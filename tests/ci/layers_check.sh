#!/bin/sh
# The layers check refuses what it is there to refuse: a copy of src/ with an
# upward include, a way round a gate, an include between peers, a file in no
# layer and a command's parser among the operations gives each one's line and
# a failure; the copy without them passes.
# Usage: layers_check.sh PYTHON REPOSITORY SCRATCH_FOLDER
python=$1
repository=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$repository/src" "$scratch/src"
check() {
  "$python" "$repository/.ci/layers" "$scratch/src"
}
if ! check > "$scratch/clean.txt"; then
  echo "the copy of src/ fails before any change:"
  cat "$scratch/clean.txt"
  exit 1
fi
echo '#include "learn/evaluate.h"' >> "$scratch/src/help/menus.cpp"
echo '#include "fast/recall.h"' >> "$scratch/src/library/session.cpp"
echo '#include "library/qnet.h"' >> "$scratch/src/shell/main.cpp"
echo '#include "net/network.h"' > "$scratch/src/unplaced.h"
printf 'namespace qnet {\nvoid command_list(State& state) {}\n}\n' >> "$scratch/src/net/listing.cpp"
if check > "$scratch/faults.txt"; then
  echo "the check passed a copy with five faults"
  exit 1
fi
status=0
for expected in \
  'src/help/menus.cpp:[0-9]*: #include "learn/evaluate.h": help may not include learning' \
  'src/library/session.cpp:[0-9]*: #include "fast/recall.h": from outside fast/, only fast/engine.h' \
  'src/shell/main.cpp:[0-9]*: #include "library/qnet.h": shell/ and library/ are peers' \
  'src/unplaced.h: in no layer' \
  'src/net/listing.cpp:[0-9]*: command_list: a command.s parser belongs in its folder.s \*_commands file'; do
  if ! grep -q "^$expected" "$scratch/faults.txt"; then
    echo "not reported: $expected"
    status=1
  fi
done
[ $status -eq 0 ] || cat "$scratch/faults.txt"
rm -rf "$scratch"
exit $status
