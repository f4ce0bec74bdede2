#!/usr/bin/env bash
# Converts every given file with two builds of cardcsv over a matrix of reading modes, formats,
# column choices, capacities, input encodings, photo files and thread counts, and names each run
# whose table, standard output, standard error, exit status or files written beside the table
# differ. For a change that must not change what
# the program writes: tests/tools/compare_builds.sh OLD_BINARY NEW_BINARY FILE...
set -uo pipefail
old=$(readlink -f "$1") new=$(readlink -f "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
variants=(
  ""
  "--format=rfc4180"
  "--format=columns"
  "--excel"
  "--columns=N,FN,EMAIL,TEL;TYPE=CELL --format=columns"
  "--exclude=X-* --escape-formulas"
  "--list-columns"
  "--max-tags=100000 --max-values=100000 --format=columns"
  "--input-encoding=WINDOWS-1252"
  "--input-encoding=SHIFT_JIS --format=rfc4180"
  "--split --format=columns"
  "--format=google"
  "--format=outlook --escape-formulas"
  "--format=thunderbird"
  "--photos=pics --format=columns"
  "--format=outlook --photos=pics --delimiter=;"
)
runs=0 differ=0
run_one() {  # binary dir file options...
  local bin=$1 dir=$2 file=$3
  shift 3
  mkdir -p "$dir"
  (cd "$dir" && "$bin" "$@" --input="$file" --output=table.csv >stdout 2>stderr; echo $? >status)
}
for file in "$@"; do
  abs=$(readlink -f "$file")
  for mode in "" "--decode"; do
    for variant in "${variants[@]}"; do
      for threads in 1 4; do
        # shellcheck disable=SC2086
        run_one "$old" "$work/old" "$abs" $mode $variant --threads=$threads
        # shellcheck disable=SC2086
        run_one "$new" "$work/new" "$abs" $mode $variant --threads=$threads
        runs=$((runs + 1))
        if ! diff -rq "$work/old" "$work/new" >/dev/null; then
          differ=$((differ + 1))
          echo "differs: $file $mode $variant --threads=$threads"
          diff -r "$work/old" "$work/new" | head -5
        fi
        rm -rf "$work/old" "$work/new"
      done
    done
  done
done
echo "$runs runs compared, $differ differ"
[ "$differ" -eq 0 ]
