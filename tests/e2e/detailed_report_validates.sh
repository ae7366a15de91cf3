#!/usr/bin/env bash
# Every detailed report ("-stats") metrics.exe writes must be one UTF-8 JSON document that validates
# against docs/detailed-report.schema.json, read by a real validator (Debian's python3-jsonschema).
# Usage: detailed_report_validates.sh <wine-run.sh> <metrics.exe> <schema> <python3>
set -u
wine_run=$1 exe=$2 schema=$3 python=$4
status=0
for arguments in "C: -stats DiskSeq OpenHandle" "T: -stats -tn DiskSeq DiskRand" "Q: -stats -ta -det -x 0.1 Memory" \
                 "Q: -stats NoSuchMetric" "Q: -stats -d 10 -tn UDPSend" "Q: -stats -p -c 5 -x 0.5 CreateFile"; do
  # shellcheck disable=SC2086
  if "$wine_run" "$exe" $arguments | "$python" -c '
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
document = json.loads(sys.stdin.buffer.read().decode("utf-8"))
jsonschema.Draft202012Validator(schema).validate(document)
' "$schema"; then
    echo "valid: metrics.exe $arguments"
  else
    echo "not valid: metrics.exe $arguments" >&2
    status=1
  fi
done
exit $status
