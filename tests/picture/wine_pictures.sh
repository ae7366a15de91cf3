#!/usr/bin/env bash
# The picture (--html) of real runs under Wine: metrics.exe -stats runs twice, a copy of the second has
# Memory's times scaled up by half, and metrics-compare.exe writes the picture of the first run alone
# and of the first against the changed copy. Each is checked in Chromium (check_picture.mjs) with every
# request refused, and again in a network namespace of its own, without any network at all. The
# comparison's screenshot is left in the work folder (README's docs/picture-comparison.png is one).
# Usage: wine_pictures.sh <wine-run.sh> <metrics.exe> <metrics-compare.exe> <node> <npm/node_modules> <work folder>
set -u
wine_run=$1 metrics=$2 compare=$3 node=$4 modules=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
status=0
fail() { echo "FAIL $*" >&2; status=1; }

for run in 1 2; do
  "$wine_run" "$metrics" Q: -stats -c 6 CreateFile Memory OpenHandle > "run$run.json" || { echo "FAIL run $run" >&2; exit 1; }
done
"$node" "$here/derive_report.mjs" run2.json run2-memory-slower.json Memory 1.5 || exit 1

# Relative names: the Windows program opens them from the current folder, which Wine maps to a drive.
"$wine_run" "$compare" run1.json --json --html one.html > one.json
[ $? -eq 0 ] || fail "one side: exit status 0 expected"
"$wine_run" "$compare" run1.json run2-memory-slower.json --json --html two.html > two.json
comparison_status=$?
# Memory's verdict rests on two real runs' noise: slower or not, but never a usage error.
[ $comparison_status -eq 0 ] || [ $comparison_status -eq 1 ] || fail "two sides: exit status $comparison_status"
echo "one side: $(stat -c %s one.html) bytes; two sides: $(stat -c %s two.html) bytes"

. "$here/picture_checks.sh"
check one.html one.json run1.json
check two.html two.json run1.json --candidate run2-memory-slower.json
exit $status
