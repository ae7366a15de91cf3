#!/usr/bin/python3
"""metrics-compare history end to end: one endpoint's history made from the committed real report
(each run's times scaled by a fixed run-to-run noise, Memory 80 % slower from the 13th run, a new
agent version with it), written under names that do not follow the runs' order. Its text form byte
for byte, its --json document validated against docs/history.schema.json by a real validator
(Debian's python3-jsonschema), the same document whatever order the files are named in, and each
fault of the input named: a document named twice, no start, one start twice, formats 1 and 2 mixed,
a gap of months, too few runs, a file that is not a report; exit statuses 0, 1 and 2.

  history_end_to_end.py --compare CMD... --schema FILE --fixtures DIR [--node NODE --modules DIR]

With --node and --modules (npm/node_modules), the pictures (--html) of the history and of the spoiled
one are opened in Chromium by check_history_picture.mjs, with requests refused and again in a network
namespace of its own (unshare -n).
"""
import argparse
import copy
import datetime
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_checks import check, failures, run  # noqa: E402


def noise(i):
    """Run-to-run noise in logs, about 0.14, the same every time."""
    return ((7919 * i) % 101 / 101.0 - 0.5) * 0.5


def start_of(day):
    return (datetime.datetime(2026, 11, 1, 6) + datetime.timedelta(days=day)).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def history_run(base, i, day, step_from=12, factor=1.8):
    document = copy.deepcopy(base)
    document["run"]["start"] = start_of(day)
    for entry in document["metrics"]:
        scale = math.exp(noise(i + len(entry["name"])))
        if entry["name"] == "Memory" and i >= step_from:
            scale *= factor
        entry["cycleSeconds"] = [None if s is None else s * scale for s in entry["cycleSeconds"]]
    if i >= step_from:
        document["agents"].append({
            "processId": 4242, "startTime": "2026-11-01T05:00:00.000Z", "image": "C:\\Program Files\\Scan\\scan.exe",
            "imageMissing": None, "fileVersion": "5.1.0.0", "versionMissing": None, "identity": "running",
            "ownerKind": "system", "thisProgram": False, "inTabularReport": False, "weightSeconds": 0,
            "correlatedMetrics": []})
    return document


def write(path, document):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        json.dump(document, file, indent=2)


EXPECTED_TEXT = """\
History of 20 runs from 2026-11-01T06:00:00.000Z to 2026-11-20T06:00:00.000Z, in the order of their starts.
A run's level in a metric is the mean of the logarithm of its cycles' times per iteration; a change is a step in that level with at least 5 runs on each side, found by a pooled t scan for one change or two (binary segmentation, each change then re-placed between its neighbours). Each step's interval is Welch's 95 %, not adjusted for the choice of its place.
Multiple testing: Bonferroni, alpha 0.05 shared between one- and two-change candidates, among every candidate place and among the 14 series searched (a metric in a stretch between gaps) by each series' first scan, so a history without a change shows one with a chance of at most alpha; a series whose first scan found a change is searched further, and its changes tested in their windows, at alpha for that series alone; a change also holds with any single run left out.

Metric           Runs  Last median  Changes
CreateFile         20     167.8 µs  none
CreateProcess      20     33.55 ms  none
CreateThread       20     1.501 ms  none
CreateWindow       20     3.274 ms  none
DiskRand           20     490.4 µs  none
DiskSeq            20     393.7 µs  none
LoadDLL            20     2.740 ms  none
Memory             20     954.9 µs  +77.9 % from run 13
MessageDispatch    20     664.6 µs  none
OpenHandle         20     23.21 µs  none
RegReadHKLM        20     18.74 µs  none
RegWriteHKCU       20     42.14 µs  none
RegWriteHKLM       20     18.14 µs  none
UDPSend            20     159.7 µs  none

Changes (run numbers count from 1 in the order of the starts):
  Memory slower by +77.9 % [+54.0 % .. +105 %] from run 13, endpoint/run-04.json (started 2026-11-13T06:00:00.000Z)
    12 runs before (from run 1), 8 after (to run 20); adjusted p <0.0001, with any one run left out <0.0001
    appeared: C:\\Program Files\\Scan\\scan.exe 5.1.0.0 (in 8 of 8 runs after)

Warnings:
  one-iteration-per-cycle: CreateFile, CreateProcess, CreateThread, CreateWindow, DiskRand, DiskSeq, LoadDLL, Memory, MessageDispatch, UDPSend ran one iteration per cycle in some run: each cycle timed a single operation, so the timer's grain and one-off delays make most of its spread and a small change cannot be seen. Run with a larger -x (more iterations a cycle) or -det (each operation run many times).
"""

# The committed report ran most metrics at one iteration per cycle (the program's default), so every
# history of it carries the comparison's warning of that.
ONE = "one-iteration-per-cycle"


def check_changes_name_their_runs(where, document):
    """Every change's runs (first before, first after, last after) are runs of the document as it lists
    them, of one stretch, and agree with its counts of runs before and after among the metric's points."""
    runs = document.get("runs", [])
    for metric in document.get("metrics", []):
        points = [point["run"] for point in metric["points"]]
        for change in metric["changes"]:
            refs = [change[name] for name in ("firstRunBefore", "firstRunAfter", "lastRunAfter")]
            for ref in refs:
                check(0 <= ref["run"] < len(runs) and ref["source"] == runs[ref["run"]]["source"]
                      and ref["start"] == runs[ref["run"]]["start"], "%s: %s names a run as listed: %r" % (where, metric["name"], ref))
            first_before, first_after, last_after = (ref["run"] for ref in refs)
            check(first_before in points and first_after in points and last_after in points,
                  "%s: %s's change names runs with a time in it" % (where, metric["name"]))
            before = sum(1 for run in points if first_before <= run < first_after)
            after = sum(1 for run in points if first_after <= run <= last_after)
            check(before == change["runsBefore"] and after == change["runsAfter"],
                  "%s: %s: %d runs before and %d after, as runsBefore %d and runsAfter %d say"
                  % (where, metric["name"], before, after, change["runsBefore"], change["runsAfter"]))
            stretches = {runs[run]["stretch"] for run in points if first_before <= run <= last_after}
            check(len(stretches) == 1, "%s: %s's change within one stretch: %r" % (where, metric["name"], stretches))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", nargs="+", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--node")
    parser.add_argument("--modules")
    options = parser.parse_args()
    compare = options.compare
    validator = jsonschema.Draft202012Validator(json.load(open(options.schema)))
    base = json.load(open(os.path.join(options.fixtures, "default-run-c10.json")))
    scratch = tempfile.mkdtemp(prefix="history-e2e-")
    try:
        def history(*arguments):
            return run(compare + ["history"] + list(arguments), scratch)

        def document_of(*arguments):
            status, out, err = history("--json", *arguments)
            try:
                document = json.loads(out)
            except ValueError:
                check(False, "--json %s printed no JSON: %r %r" % (arguments, out[:200], err))
                return status, {}, err
            errors = list(validator.iter_errors(document))
            check(not errors, "--json %s fits the schema: %s" % (arguments, [e.message for e in errors[:3]]))
            check_changes_name_their_runs("--json %s" % (arguments,), document)
            return status, document, err

        # Names that run against time: run i is "run-%02d.json" % ((i * 7) % 20).
        names = {}
        for i in range(20):
            names[i] = "run-%02d.json" % ((i * 7) % 20)
            write(os.path.join(scratch, "endpoint", names[i]), history_run(base, i, i))

        status, out, err = history("endpoint")
        check(status == 1, "a slower Memory gives status 1, not %d (%s)" % (status, err))
        check(err == "", "nothing on standard error: %r" % err)
        check(out == EXPECTED_TEXT, "the text form, byte for byte:\n%s\nexpected:\n%s" % (out, EXPECTED_TEXT))

        status, document, err = document_of("endpoint")
        check(status == 1, "--json: status 1")
        check([run["source"] for run in document.get("runs", [])] == ["endpoint/" + names[i] for i in range(20)],
              "the runs in the order of their starts")
        memory = next((m for m in document.get("metrics", []) if m["name"] == "Memory"), {})
        changes = memory.get("changes", [])
        check(len(changes) == 1, "one change in Memory: %r" % changes)
        if changes:
            change = changes[0]
            check(change["firstRunAfter"] == {"run": 12, "source": "endpoint/" + names[12],
                                              "start": "2026-11-13T06:00:00.000Z"}, "the first run after: %r" % change["firstRunAfter"])
            check(change["runsBefore"] == 12 and change["runsAfter"] == 8, "the runs on each side")
            check(change["changeLow"] < 0.8 < change["changeHigh"], "the interval holds the step of 80 %%: %r" % change)
            check(change["verdict"] == "slower", "slower")
            check(change["agents"] == {"appeared": [{"image": "C:\\Program Files\\Scan\\scan.exe", "versions": ["5.1.0.0"], "runs": 8}],
                                       "gone": [], "versionChanged": []}, "the agent that came: %r" % change["agents"])
        check(document.get("method", {}).get("seriesSearched") == 14, "14 series searched")
        check(document.get("anySlower") is True, "anySlower")
        check([w["code"] for w in document.get("warnings", [])] == [ONE], "no other warning: %r" % document.get("warnings"))
        check(len(memory.get("points", [])) == 20 and memory["points"][12]["run"] == 12, "a point per run")

        # Named one by one in another order: the same document.
        shuffled = ["endpoint/" + names[i] for i in (5, 19, 0, 12, 3, 17, 8, 1, 14, 10, 6, 2, 18, 9, 15, 4, 11, 16, 7, 13)]
        _, again, _ = document_of(*shuffled)
        check(again == document, "the same document whatever order the files are named in")

        # A document named twice is one run, said on standard error.
        status, twice, err = document_of("endpoint", "endpoint/" + names[3])
        check(len(twice.get("runs", [])) == 20, "a file and its folder: 20 runs")
        check(err == "metrics-compare: endpoint/%s: the run of endpoint/%s again (the same start, settings, times and agents), read once\n"
              % (names[3], names[3]), "the duplicate named: %r" % err)
        check([w["code"] for w in twice.get("warnings", [])] == ["same-document", ONE], "same-document warning")

        # No step: status 0, no change.
        for i in range(20):
            write(os.path.join(scratch, "quiet", names[i]), history_run(base, i, i, step_from=99))
        status, quiet, _ = document_of("quiet")
        check(status == 0, "nothing slower: status 0, not %d" % status)
        check(all(m["changes"] == [] for m in quiet.get("metrics", [])), "no change in a quiet history")

        # A gap of two months with the step at it: searched apart, no change, named.
        for i in range(20):
            write(os.path.join(scratch, "gap", names[i]), history_run(base, i, i if i < 12 else i + 60))
        status, gap, _ = document_of("gap")
        check(status == 0, "no change in a gap alone: status 0, not %d" % status)
        check([w["code"] for w in gap.get("warnings", [])] == ["gap", ONE, "too-few-runs"], "gap and too few runs: %r" % gap.get("warnings"))
        check(gap.get("method", {}).get("stretches") == 2, "two stretches")

        # A gap of two months, the step in the later stretch: the change names that stretch's runs, in the
        # text and in the JSON.
        for i in range(30):
            write(os.path.join(scratch, "later", names[i % 20] if i < 20 else "late-%02d.json" % i),
                  history_run(base, i, i if i < 10 else i + 60, step_from=22))
        status, later, _ = document_of("later")
        check(status == 1 and [w["code"] for w in later.get("warnings", [])] == ["gap", ONE],
              "the later stretch's step: status 1, the gap named: %d %r" % (status, later.get("warnings")))
        check([w.get("runs") for w in later.get("warnings", [])][:1] == [[{"run": 10, "source": later["runs"][10]["source"],
                                                                           "start": start_of(70)}]],
              "the gap names its first run after: %r" % later.get("warnings"))
        memory = next((m for m in later.get("metrics", []) if m["name"] == "Memory"), {"changes": []})
        check([(c["firstRunBefore"]["run"], c["firstRunAfter"]["run"], c["lastRunAfter"]["run"], c["runsBefore"], c["runsAfter"])
               for c in memory["changes"]] == [(10, 22, 29, 12, 8)], "the later stretch's change and its runs: %r" % memory["changes"])
        status, out, _ = history("later")
        check("from run 23, %s (started %s)\n    12 runs before (from run 11), 8 after (to run 30);"
              % (later["runs"][22]["source"], start_of(82)) in out, "the text names the later stretch's runs:\n%s" % out)

        # The settings change where the level steps (-det from the 13th run): no change, said with the run.
        for i in range(20):
            document = history_run(base, i, i)
            document["run"]["detectionMode"] = i >= 12
            write(os.path.join(scratch, "settings", names[i]), document)
        status, settings, _ = document_of("settings")
        check(status == 0 and all(m["changes"] == [] for m in settings.get("metrics", [])),
              "a change of settings is no change point: status %d" % status)
        warnings = settings.get("warnings", [])
        check([w["code"] for w in warnings] == ["settings-changed", ONE, "too-few-runs"], "settings-changed: %r" % warnings)
        if warnings:
            check(warnings[0].get("runs") == [{"run": 12, "source": "settings/" + names[12], "start": start_of(12)}]
                  and "from run 13 (settings/%s, started %s): detection mode (-det) off to on." % (names[12], start_of(12))
                  in warnings[0]["message"], "settings-changed names the run: %r" % warnings[0])
        check(settings.get("method", {}).get("stretches") == 2, "two stretches")

        # Faults of the input, each named.
        spoiled = os.path.join(scratch, "spoiled")
        shutil.copytree(os.path.join(scratch, "endpoint"), spoiled)
        nostart = json.load(open(os.path.join(spoiled, names[4])))
        nostart["run"]["start"] = "yesterday"
        write(os.path.join(spoiled, names[4]), nostart)
        same = json.load(open(os.path.join(spoiled, names[6])))
        same["run"]["start"] = start_of(5)
        write(os.path.join(spoiled, names[6]), same)
        shutil.copy(os.path.join(options.fixtures, "version1-memory.json"), os.path.join(spoiled, "old.json"))
        status, document, err = document_of("spoiled")
        codes = [w["code"] for w in document.get("warnings", [])]
        # The old report ran another version with -det: a change of settings, and a stretch of its own.
        check(codes == ["no-start", "same-start", "settings-changed", "format-versions-mixed", ONE, "metric-sets-differ", "too-few-runs"],
              "the faults named: %r" % codes)
        check(len(document.get("runs", [])) == 20, "19 runs and the old one")

        if options.node and options.modules:
            checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_history_picture.mjs")
            for name in ("endpoint", "spoiled"):
                status, out, err = history("--json", "--html", name + ".html", name)
                check(status in (0, 1) and os.path.getsize(os.path.join(scratch, name + ".html")) < 1500000,
                      "%s: the picture written within 1.5 MB (%s)" % (name, err))
                with open(os.path.join(scratch, name + ".json"), "w") as file:
                    file.write(out)
                for prefix in ([], ["unshare", "-n"]):
                    status, out, err = run(prefix + [options.node, checker, "--modules", options.modules, "--html", name + ".html",
                                                     "--json", name + ".json"], scratch)
                    check(status == 0, "%s's picture in Chromium %s:\n%s%s" % (name, " ".join(prefix) or "with requests refused", out, err))
            status, out, err = history("--html", os.path.join("no-such-folder", "x.html"), "endpoint")
            check(status == 2 and out == "" and err == "metrics-compare: no-such-folder/x.html: the picture cannot be written there\n",
                  "a picture that cannot be written: status 2, named: %r" % err)

        # Too few runs: named, status 0.
        status, few, _ = document_of(*["endpoint/" + names[i] for i in range(9)])
        check(status == 0 and [w["code"] for w in few.get("warnings", [])] == [ONE, "too-few-runs"], "too few runs: %r" % few.get("warnings"))
        check(all(not m["searched"] for m in few.get("metrics", [])), "nothing searched")

        # Bad input and usage: status 2, named.
        with open(os.path.join(scratch, "not-a-report.json"), "w") as file:
            file.write("[1, 2]")
        cases = [
            (["not-a-report.json"], "metrics-compare: not-a-report.json: not a detailed report: the document is not a JSON object (at /)\n"),
            (["missing"], None),
            ([], "metrics-compare: history needs reports\n"),
            (["--alpha", "2", "endpoint"], "metrics-compare: --alpha must be a number between 0 and 1, not \"2\"\n"),
            (["--threshold"], "metrics-compare: --threshold needs a value\n"),
            (["--vs", "endpoint"], "metrics-compare: unknown option --vs\n"),
        ]
        for arguments, message in cases:
            status, out, err = history(*arguments)
            check(status == 2, "history %s: status 2, not %d" % (arguments, status))
            check(out == "", "history %s: nothing on standard output" % arguments)
            if message is not None:
                check(err.startswith(message), "history %s: %r" % (arguments, err))
            else:
                check(err.startswith("metrics-compare: missing"), "history missing: %r" % err)
        status, out, _ = history("--help")
        check(status == 0 and out.startswith("Usage: metrics-compare history"), "--help")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    print("history end to end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
