#!/usr/bin/env bash
# The picture (--html) of a real default run's detailed report (14 metrics, 10 cycles) alone, and
# compared with a copy of it whose CreateProcess is 30 % slower and in which a new agent correlated
# with CreateProcess in 8 cycles (README's worked example): written by the native metrics-compare, kept
# within its size budget, and checked in Chromium (check_picture.mjs) twice, once with every request
# refused and once in a network namespace of its own, without any network at all. The comparison's
# screenshot is left in the work folder as two.png (README's docs/picture-comparison.png is one).
# Usage: fixture_pictures.sh <metrics-compare> <report> <node> <npm/node_modules> <work folder>
set -u
compare=$1 report=$2 node=$3 modules=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
status=0
fail() { echo "FAIL $*" >&2; status=1; }

cp "$report" baseline.json
"$node" "$here/derive_report.mjs" baseline.json candidate.json CreateProcess 1.3 \
  --new-agent 'C:\Program Files\Guard\guard.exe' 2.1.0.0 8 || exit 1

"$compare" baseline.json --json --html one.html > one.json
[ $? -eq 0 ] || fail "one side: exit status 0 expected"
# One report a side gives the mixed model no spread between runs, so the picture of a slower metric
# and its suspect is drawn from the rank test on the cycles (--unit cycles); the plots are the same.
"$compare" baseline.json candidate.json --unit cycles --json --html two.html > two.json
[ $? -eq 1 ] || fail "two sides: exit status 1 expected (CreateProcess is slower)"
# So that the browser sees a suspect's frame: the new agent is CreateProcess's suspect.
"$node" -e 'const c = JSON.parse(require("fs").readFileSync("two.json", "utf8"));
  process.exit(c.metrics.some((m) => m.name === "CreateProcess" && m.suspects.length > 0) ? 0 : 1)' ||
  fail "two sides: CreateProcess has no suspect"

# Most of the file is the charting library; the data of 14 metrics add little.
size=$(stat -c %s two.html)
echo "a comparison of 14 metrics: $size bytes"
[ "$size" -le 1500000 ] || fail "the comparison of 14 metrics takes $size bytes, more than 1.5 MB"

. "$here/picture_checks.sh"
check one.html one.json baseline.json
check two.html two.json baseline.json --candidate candidate.json
exit $status
