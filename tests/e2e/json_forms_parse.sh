#!/usr/bin/env bash
# Every JSON form metrics.exe prints must be read by a real JSON parser. The output is ISO 8859-1.
# Usage: json_forms_parse.sh <wine-run.sh> <metrics.exe> <python3>
set -u
wine_run=$1 exe=$2 python=$3
status=0
for arguments in "Q: OpenHandle Memory" "Q: -t -tn OpenHandle Memory" "Q: -ta OpenHandle" "Q: -dryrun" "Q: -dry -t -det" "Q: NoSuchMetric"; do
  # shellcheck disable=SC2086
  if ! "$wine_run" "$exe" $arguments | "$python" -c 'import json, sys; json.loads(sys.stdin.buffer.read().decode("latin-1"))'; then
    echo "not JSON: metrics.exe $arguments" >&2
    status=1
  else
    echo "parsed: metrics.exe $arguments"
  fi
done
exit $status
