#!/usr/bin/env bash
# metrics-compare.exe's walk of a store under Wine, past links to folders planted in it: one to a
# sibling (whose report a walk through it would read twice) and one to the folder above (which a walk
# through it would follow until the path is too long). Wine lists a Unix link to a folder as a reparse
# point without a tag, which is what it can show of links: it makes no symbolic link or junction of its
# own, and shows a Unix link to a file as the file itself, even when opened with
# FILE_FLAG_OPEN_REPARSE_POINT. How each kind of reparse point Windows makes is judged is held to the
# facts Windows reports in src/compare/reading/report_open_win32_test.cpp.
# Usage: links_under_wine.sh <wine-run.sh> <metrics-compare.exe> <report.json> <python3> <work folder>
set -u
wine_run=$1 compare=$2 report=$3 python=$4 work=$5
rm -rf "$work" && mkdir -p "$work/fleet/endpoint-a" && cd "$work" || exit 1
cp "$report" fleet/endpoint-a/2026-12-01.json
ln -s endpoint-a fleet/endpoint-b
ln -s .. fleet/endpoint-a/up

# Relative names: the Windows program opens them from the current folder, which Wine maps to a drive.
"$wine_run" "$compare" history --json fleet > history.json 2> history.err
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL history: exit status $status (0 expected): $(cat history.err)" >&2
  exit 1
fi
"$python" - history.json history.err <<'PY' || exit 1
import json, sys
document = json.load(open(sys.argv[1]))
errors = open(sys.argv[2]).read()
sources = [run["source"] for run in document["runs"]]
codes = [warning["code"] for warning in document["warnings"]]
problems = []
if sources != ["fleet/endpoint-a/2026-12-01.json"]:
    problems.append("the one report read once, where it is: %r" % sources)
if "same-document" in codes or errors:
    problems.append("nothing read through a link: %r %r" % (codes, errors))
for problem in problems:
    print("FAIL " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "the walk passed over both links: one run, read where it is"
