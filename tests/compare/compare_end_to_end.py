#!/usr/bin/python3
"""metrics-compare end to end: real detailed reports compared with themselves and with a copy whose
Memory times are scaled up, the bad inputs each named with exit status 2, and every --json document
validated against docs/comparison.schema.json, and every row of the fleet tables against docs/fleet-rows.schema.json, by a real validator (Debian's python3-jsonschema).

  compare_end_to_end.py --compare CMD... --schema FILE --fixtures DIR [--readme FILE] [--metrics CMD...] [--same-as CMD...]

--compare is how to start metrics-compare (its path, or the Wine wrapper and the .exe). With
--metrics (how to start metrics.exe) the reports are made now, by two real runs; without it the
committed fixtures are used. With --same-as, a second metrics-compare (the other platform's build)
must write the same JSON document for the same inputs. With --readme, the worked example that README
shows (the committed default run against a copy of it with CreateProcess 30 % slower and a new agent)
must print exactly what README prints, byte for byte (but for the Windows program's CR LF line ends).
"""
import argparse
import copy
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_checks import check, failures, run  # noqa: E402


def alike(a, b):
    """Equal documents, numbers to 1e-12 relative: the C runtimes' log and exp may differ in the last bit."""
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and abs(a - b) <= 1e-12 * max(abs(a), abs(b), 1e-300)
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(alike(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(alike(x, y) for x, y in zip(a, b))
    return a == b


def scaled(report, metric, factor):
    document = copy.deepcopy(report)
    for entry in document["metrics"]:
        if entry["name"] == metric:
            entry["cycleSeconds"] = [None if s is None else s * factor for s in entry["cycleSeconds"]]
    return document


def scaled_all(report, factor):
    """A copy of the report with every metric's times scaled: another run, a little faster or slower throughout."""
    document = copy.deepcopy(report)
    for entry in document["metrics"]:
        entry["cycleSeconds"] = [None if s is None else s * factor for s in entry["cycleSeconds"]]
    return document


def readme_example(readme):
    """The output README shows for `./scripts/compare before/ after/`, and the exit status it gives."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    start = lines.index("$ ./scripts/compare before/ after/") + 1
    end = lines.index("$ echo $?", start)
    return "\n".join(lines[start:end]) + "\n", int(lines[end + 1])


def with_new_agent(report, metric, image, version, cycles):
    """A copy of the report in which a new agent, modelled on its first other than this program,
    correlated with `metric` in `cycles` of its cycles."""
    document = copy.deepcopy(report)
    template = next(agent for agent in document["agents"] if not agent["thisProgram"])
    process_id = max(agent["processId"] for agent in document["agents"]) + 4
    document["agents"].append({**template, "processId": process_id, "image": image, "imageMissing": None,
                               "fileVersion": version, "versionMissing": None, "weightSeconds": 0.05 * cycles,
                               "correlatedMetrics": [metric]})
    entry = next(entry for entry in document["metrics"] if entry["name"] == metric)
    entry["agents"].append({"processId": process_id, "busyCycles": cycles, "correlatedCycles": cycles,
                            "weightSeconds": 0.05 * cycles})
    return document


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", nargs="+", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--fleet-schema", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--metrics", nargs="+")
    parser.add_argument("--same-as", nargs="+")
    parser.add_argument("--readme")
    options = parser.parse_args()
    validator = jsonschema.Draft202012Validator(json.load(open(options.schema)))

    with tempfile.TemporaryDirectory(prefix="metrics-compare-e2e-") as folder:
        def write(name, document):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
                json.dump(document, file, indent=1)

        if options.metrics:
            # Ten cycles of three quick metrics: enough samples for a verdict at 0.05 over three metrics.
            for name in ("a.json", "b.json"):
                status, out, err = run(options.metrics + ["Q:", "-stats", "-c", "10", "CreateFile", "Memory", "OpenHandle"], folder)
                check(status == 0, f"metrics.exe -stats ended with {status}: {err}")
                write(name, json.loads(out))
        else:
            with open(os.path.join(options.fixtures, "default-run-c10.json"), encoding="utf-8") as file:
                report = json.load(file)
            write("a.json", report)
            write("b.json", report)
        with open(os.path.join(folder, "a.json"), encoding="utf-8") as file:
            report = json.load(file)
        write("slower.json", scaled(report, "Memory", 2.0))
        # A second run a side, 2 % slower throughout: the mixed model needs two runs a side for a verdict.
        write("a2.json", scaled_all(report, 1.02))
        write("slower2.json", scaled(scaled_all(report, 1.02), "Memory", 2.0))

        def compare(*arguments):
            status, out, err = run(options.compare + list(arguments), folder)
            document = None
            if "--json" in arguments and status in (0, 1):
                document = json.loads(out)
                errors = list(validator.iter_errors(document))
                check(not errors, f"{arguments}: not valid against the schema: {[e.message for e in errors[:3]]}")
            return status, out, err, document

        # A run against itself: nothing slower, nothing faster, exit 0.
        status, out, err, same = compare("--json", "a.json", "a.json")
        check(status == 0, f"a run against itself ended with {status}: {err}")
        if same:
            verdicts = {metric["verdict"] for metric in same["metrics"]}
            check(verdicts <= {"unchanged", "undecided"}, f"a run against itself gave {verdicts}")
            check(all(metric["change"] == 0 for metric in same["metrics"]), "a run against itself changed")
        # Two runs of the same program: never slower by more than noise in a way that gates, as a table.
        status, out, err, _ = compare("a.json", "b.json")
        check(status in (0, 1) and "Metric" in out and "Verdict" in out, f"two runs as a table: {status} {err}")

        # Two runs against copies of them with Memory twice as slow: Memory slower, exit 1, the change 100 %.
        status, out, err, slower = compare("--json", "a.json", "a2.json", "--vs", "slower.json", "slower2.json")
        check(status == 1, f"the slower copy ended with {status}: {err}")
        if slower:
            memory = next(metric for metric in slower["metrics"] if metric["name"] == "Memory")
            check(memory["verdict"] == "slower", f"Memory is {memory['verdict']}")
            check(abs(memory["change"] - 1.0) < 1e-9, f"Memory's change is {memory['change']}")
            check(memory["changeLow"] <= 1.0 <= memory["changeHigh"], "the interval misses the change")
            check(slower["anySlower"] is True, "anySlower is not true")
        status, out, err, _ = compare("a.json", "a2.json", "--vs", "slower.json", "slower2.json")
        check(status == 1 and "slower" in out and "Memory" in out, f"the table of the slower copy: {status} {out}")
        # One run a side: no verdict, whatever the change, and the reason said; exit 0.
        status, out, err, single = compare("--json", "a.json", "slower.json")
        check(status == 0, f"one run a side ended with {status}: {err}")
        if single:
            memory = next(metric for metric in single["metrics"] if metric["name"] == "Memory")
            check(memory["verdict"] == "undecided" and memory["p"] is None and memory["changeLow"] is None,
                  f"one run a side: Memory {memory['verdict']}, p {memory['p']}")
            check(memory["model"]["untested"] == "no run-to-run degrees of freedom", f"one run a side: {memory['model']}")
            check(abs(memory["change"] - 1.0) < 1e-9, f"one run a side: Memory's change is {memory['change']}")

        # One side: the summary, as a table and as JSON.
        status, out, err, summary = compare("--json", "a.json")
        check(status == 0 and summary and summary["kind"] == "summary", f"the summary: {status} {err}")
        status, out, err, _ = compare(".")
        # Made from the committed report, b.json is a.json's copy: one document, counted once, and said.
        expected = 5 if options.metrics else 4
        check(status == 0 and f"Summary of {expected} reports" in out, f"a folder's summary: {status} {out[:200]} {err}")
        check(options.metrics or err == "metrics-compare: ./b.json: the same run as ./a.json, counted once for the runs\n",
              f"a folder's summary: {err!r}")

        # A version-1 report is read too.
        write("old.json", json.load(open(os.path.join(options.fixtures, "version1-memory.json"), encoding="utf-8")))
        status, out, err, old = compare("--json", "old.json", "a.json")
        check(status in (0, 1), f"a version-1 report against a version-2 one: {status} {err}")

        # The fleet tables of every report here (versions 1 and 2, the scaled copy): each row valid
        # against its table's schema, its columns in the order the schema lists them.
        status, out, err = run(options.compare + ["export", "tables", "."], folder)
        check(status == 0, f"the export ended with {status}: {err}")
        fleet = json.load(open(options.fleet_schema, encoding="utf-8"))
        for table, row_schema in fleet["$defs"].items():
            row_validator = jsonschema.Draft202012Validator({**fleet, **row_schema})
            with open(os.path.join(folder, "tables", table + ".ndjson"), encoding="utf-8") as rows:
                lines = rows.read().splitlines()
            check(lines, f"the {table} table is empty")
            for number, line in enumerate(lines, 1):
                row = json.loads(line)
                errors = list(row_validator.iter_errors(row))
                check(not errors, f"{table} row {number}: not valid against its schema: {[e.message for e in errors[:3]]}")
                check(list(row) == row_schema["required"], f"{table} row {number}: columns out of order")
        shutil.rmtree(os.path.join(folder, "tables"))

        # Bad inputs: one message each, naming the file and what is wrong; exit 2 and nothing on stdout.
        with open(os.path.join(folder, "empty.json"), "w"):
            pass
        text = open(os.path.join(folder, "a.json"), encoding="utf-8").read()
        with open(os.path.join(folder, "truncated.json"), "w", encoding="utf-8") as file:
            file.write(text[: len(text) // 2])
        other = copy.deepcopy(report)
        other["format"]["version"] = 7
        write("future.json", other)
        no_cycles = copy.deepcopy(report)
        no_cycles["metrics"][1]["cycleSeconds"] = []
        write("no-cycles.json", no_cycles)
        zero_cycles = copy.deepcopy(report)
        zero_cycles["run"]["cycles"] = 0
        write("zero-cycles.json", zero_cycles)
        cases = {
            "missing.json": "missing.json: no such file or folder",
            "empty.json": "empty.json: the file is empty: not a detailed report",
            "truncated.json": "truncated.json: not JSON (",
            "future.json": "future.json: format version 7 is not one this program reads (1 or 2) (at /format/version)",
            "no-cycles.json": "no-cycles.json: metric " + report["metrics"][1]["name"] + " has no cycles (at /metrics/1/cycleSeconds)",
            "zero-cycles.json": "zero-cycles.json: expected a whole number of at least 1 (at /run/cycles)",
        }
        for name, message in cases.items():
            status, out, err, _ = compare("a.json", name)
            check(status == 2, f"{name} ended with {status}")
            check(out == "", f"{name} wrote to stdout")
            check(message in err, f"{name}: expected {message!r} in {err!r}")
        status, out, err, _ = compare("--threshold", "lots", "a.json")
        check(status == 2 and "--threshold must be" in err, f"a usage error: {status} {err}")

        # README's worked example, from the committed report: before/ the report, after/ its copy.
        if options.readme:
            with open(os.path.join(options.fixtures, "default-run-c10.json"), encoding="utf-8") as file:
                fixture = json.load(file)
            os.makedirs(os.path.join(folder, "before"))
            os.makedirs(os.path.join(folder, "after"))
            # Three runs a side: the report and two copies 3 % slower and 2 % faster throughout.
            for index, factor in enumerate((1.0, 1.03, 0.98), 1):
                run_report = scaled_all(fixture, factor)
                write(f"before/run{index}.json", run_report)
                write(f"after/run{index}.json", with_new_agent(scaled(run_report, "CreateProcess", 1.3), "CreateProcess",
                                                               "C:\\Program Files\\Guard\\guard.exe", "2.1.0.0", 8))
            status, out, err, _ = compare("before/", "after/")
            if options.metrics:
                out = out.replace("\r\n", "\n")  # the Windows program's standard output is text
            expected, expected_status = readme_example(options.readme)
            check(status == expected_status, f"README's example ended with {status}, not {expected_status}: {err}")
            check(out == expected, "README's example prints otherwise:\n" + "".join(
                difflib.unified_diff(expected.splitlines(True), out.splitlines(True), "README.md", "metrics-compare")))

        if options.same_as and not os.path.exists(options.same_as[0]):
            print(f"not held to another build: {options.same_as[0]} is not there")
        elif options.same_as:
            for arguments in (["--json", "a.json", "slower.json"], ["--json", "a.json"]):
                _, mine, _ = run(options.compare + arguments, folder)
                _, theirs, _ = run(options.same_as + arguments, folder)
                check(alike(json.loads(mine), json.loads(theirs)), f"{arguments}: the two builds disagree")

    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
