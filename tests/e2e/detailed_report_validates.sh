#!/usr/bin/env bash
# Every detailed report ("-stats") metrics.exe writes must be one UTF-8 JSON document that validates
# against docs/detailed-report.schema.json, read by a real validator (Debian's python3-jsonschema).
# Usage: detailed_report_validates.sh <wine-run.sh> <metrics.exe> <schema> <python3>
set -u
wine_run=$1 exe=$2 schema=$3 python=$4
status=0
# A copy in a folder whose name is beyond Latin-1: its image path must come out whole, as UTF-8.
copy_dir="$(dirname "$exe")/metrics-$(printf '\xd0\x96\xc3\xa9')"
mkdir -p "$copy_dir" && cp "$exe" "$copy_dir/metrics.exe"
trap 'rm -rf "$copy_dir"' EXIT
for run in "$exe|C: -stats DiskSeq OpenHandle" "$exe|T: -stats -tn DiskSeq DiskRand" "$exe|Q: -stats -det Memory" \
           "$copy_dir/metrics.exe|Q: -stats -ta -det -x 0.1 Memory" "$exe|Q: -stats NoSuchMetric" \
           "$exe|Q: -stats -d 10 -tn UDPSend" "$exe|Q: -stats -p -c 5 -x 0.5 CreateFile" "$exe|Q: -stats -x nan OpenHandle" \
           "$exe|Q: -stats -det -d 10 -c 4 -tn OpenHandle"; do
  program=${run%%|*} arguments=${run#*|}
  # shellcheck disable=SC2086
  if "$wine_run" "$program" $arguments | "$python" -c '
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
document = json.loads(sys.stdin.buffer.read().decode("utf-8"))
jsonschema.Draft202012Validator(schema).validate(document)
if "\u0416" in sys.argv[2]:  # the copy names itself by its whole path
    assert any("metrics-\u0416\u00e9" in (agent["image"] or "") for agent in document["agents"]), document["agents"]
' "$schema" "$program"; then
    echo "valid: $program $arguments"
  else
    echo "not valid: $program $arguments" >&2
    status=1
  fi
done
exit $status
