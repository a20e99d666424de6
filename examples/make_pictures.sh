#!/usr/bin/env bash
# Reruns the examples that qnet-prep made and draws the pictures that
# README.md shows: the learning curve of wine, the curves of the three
# examples side by side, the prototypes of digits and of iris, and the
# confusion matrix of the digits' network on every row of digits.csv.
#
# Run it from the repository root, with the programs built:
#     examples/make_pictures.sh [BUILD]        (default: build)
# Each example runs in a scratch copy of its files, so nothing but the
# pictures in examples/pictures/ changes. EXAMPLES=FOLDER takes the examples'
# files from another folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
examples=${EXAMPLES:-$here}
pictures=$here/pictures
qnet=$build/qnet
plot=$build/qnet-plot
predict=$build/qnet-predict
for program in "$qnet" "$plot" "$predict"; do
  [[ -x $program ]] || { echo "make_pictures.sh: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The transcripts are named after their examples, for the pictures'
# legends; qnet-plot finds beside each its scale file (the data set's name
# and labels) and its starter file (where the rates change).
for name in iris wine digits; do
  cp "$examples/$name".{qnet,train,test,scale} "$work/"
  (cd "$work" && "$qnet" "$name.qnet" < /dev/null > "$name.out")
done

mkdir -p "$pictures"
cd "$work"
"$plot" curve wine.out -o "$pictures/wine-curve.svg"
"$plot" curve iris.out wine.out digits.out -o "$pictures/examples-curves.svg"
"$plot" prototypes digits.weights --patterns digits.train -o "$pictures/digits-prototypes.svg"
"$plot" prototypes iris.weights --patterns iris.train -o "$pictures/iris-prototypes.svg"
"$predict" --report-only digits.weights "$examples/data/digits.csv" > digits.report
"$plot" confusion digits.report -o "$pictures/digits-confusion.svg"
echo "wrote $(cd "$pictures" && echo *.svg) in $pictures"
