#!/usr/bin/python3
"""What metrics-compare history and the fleet's SQL cost (a benchmark: it prints figures, asserts nothing).

  history_speed.py --compare BIN --fixtures DIR --npm DIR --fleet-md FILE [--lengths N,...] [--endpoints N] [--runs R]
                   [--work DIR]

1. Daily reports of one endpoint (--lengths, default a year: 365 copies of the committed default run,
   each with times of its own): metrics-compare history, --json and --html against reading the same
   reports for a one-side summary, processor time (median of 3) and peak memory. --endpoints 0 stops
   here.
2. A fleet of N endpoints x R daily runs (default 10,000 x 30), each report the committed default run
   cut to 4 cycles a metric (the default), its times drawn per run and metric, a sensor agent arriving on
   some endpoints: written, exported (metrics-compare export: time, peak memory), then docs/fleet.md's
   load and queries 5, 6, 7 and 9 in DuckDB (time, peak memory of the process); and history --json over
   100 endpoints' folders, from which the whole fleet's change points are extrapolated (one process per
   endpoint: they run independently).
Peak memory is the maximum resident set size (/usr/bin/time).
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


PROCESSOR = {}  # command name -> processor seconds (user + system) of its last run


def timed(command, cwd=None, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident kilobytes of a command, by /usr/bin/time; its processor seconds in
    PROCESSOR (on a busy machine the wall time is mostly waiting for a processor)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        started = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name] + command, cwd=cwd, stdout=stdout,
                                stderr=subprocess.PIPE)
        seconds = time.perf_counter() - started
        user, system, kilobytes = open(report.name).read().split()[-3:]
    if result.returncode not in (0, 1):
        sys.exit("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr.decode()[-2000:]))
    PROCESSOR[command[1]] = float(user) + float(system)
    return seconds, int(kilobytes)


def load():
    return "load average %.1f" % os.getloadavg()[0]


def day(number):
    return time.strftime("%Y-%m-%d", time.gmtime(1767225600 + number * 86400))


def one_endpoint(options, work, base, rng, length):
    """LENGTH daily copies of the committed default run, each with times of its own (Memory 1.5 times
    slower from the 200th): history, history --json and --html against reading the same reports for a
    one-side summary, in processor seconds, and the peak memory of each against the reports' size."""
    folder = os.path.join(work, "endpoint-%d" % length)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # The indented document with holes for the start and each metric's cycles, filled per report.
    document = json.loads(json.dumps(base))
    document["run"]["start"] = "@START@"
    cycles = []
    for index, metric in enumerate(document["metrics"]):
        cycles.append((metric["name"], metric["cycleSeconds"]))
        metric["cycleSeconds"] = "@%d@" % index
    pieces = json.dumps(document, indent=2).split('"@')
    size = 0
    for number in range(length):
        filled = [pieces[0]]
        for piece in pieces[1:]:
            hole, rest = piece.split('@"', 1)
            if hole == "START":
                filled.append('"%sT06:00:00.000Z"' % day(number))
            else:
                name, seconds = cycles[int(hole)]
                scale = rng.lognormvariate(0, 0.1) * (1.5 if name == "Memory" and number >= 200 else 1)
                filled.append("[" + ", ".join("null" if v is None else repr(v * scale) for v in seconds) + "]")
            filled.append(rest)
        text = "".join(filled)
        size += len(text)
        with open(os.path.join(folder, "%s.json" % day(number)), "w") as file:
            file.write(text)
    rounds = 3 if length <= 5000 else 1
    figures = {}
    for name, command in [("summary (reading)", [options.compare, folder]),
                          ("history", [options.compare, "history", folder]),
                          ("history --json", [options.compare, "history", "--json", folder]),
                          ("history --html", [options.compare, "history", "--html", os.path.join(work, "endpoint.html"), folder])]:
        if name == "history --html" and length > 5000:
            continue
        elapsed, processor, peak = [], [], []
        for _ in range(rounds):
            seconds, kilobytes = timed(command)
            elapsed.append(seconds)
            processor.append(PROCESSOR[command[1]])
            peak.append(kilobytes)
        figures[name] = (statistics.median(elapsed), statistics.median(processor), max(peak))
    print("one endpoint, %d daily reports (%.0f MB of JSON, %.1f KB a report; 10 cycles of 14 metrics each); %s"
          % (length, size / 1e6, size / length / 1e3, load()))
    reading = figures["summary (reading)"][1]
    for name, (elapsed, processor, peak) in figures.items():
        print("  %-18s %7.2f s of processor (%7.2f s elapsed, median of %d), %5.2f x reading; peak memory %6.1f MB, "
              "%.2f KB a report" % (name, processor, elapsed, rounds, processor / reading if reading else 0, peak / 1024,
                                   peak * 1.024 / length))
    sys.stdout.flush()
    shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--npm", required=True)
    parser.add_argument("--fleet-md", required=True)
    parser.add_argument("--endpoints", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--work", default=None)
    parser.add_argument("--lengths", type=lambda text: [int(v) for v in text.split(",")], default=[365],
                        help="one endpoint's histories to time, in runs (e.g. 365,3650,36500)")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="history-speed-")
    os.makedirs(work, exist_ok=True)
    base = json.load(open(os.path.join(options.fixtures, "default-run-c10.json")))
    rng = random.Random(30)

    # 1. One endpoint's daily reports: a year, ten years, a hundred (or as --lengths says).
    for length in options.lengths:
        one_endpoint(options, work, base, rng, length)
    if options.endpoints == 0:
        if not options.work:
            shutil.rmtree(work, ignore_errors=True)
        return

    # 2. A fleet.
    fleet = os.path.join(work, "fleet")
    shutil.rmtree(fleet, ignore_errors=True)
    document = json.loads(json.dumps(base))
    for metric in document["metrics"]:  # the default run's 4 cycles
        metric["cycleSeconds"] = metric["cycleSeconds"][:4]
    document["run"]["cycles"] = 4
    sensor = {"processId": 9100, "startTime": "2026-01-01T05:00:00.000Z", "image": "C:\\Program Files\\Sensor\\sensor.exe",
              "imageMissing": None, "fileVersion": "2.0.0.0", "versionMissing": None, "identity": "running",
              "ownerKind": "system", "thisProgram": False, "inTabularReport": True, "weightSeconds": 0.2,
              "correlatedMetrics": ["CreateProcess"]}
    # Text with holes: each metric's cycles and the start filled per report from precomputed variants.
    holes = {}
    for index, metric in enumerate(document["metrics"]):
        holes[metric["name"]] = (index, [s for s in metric["cycleSeconds"]])
        metric["cycleSeconds"] = "@%d@" % index
    document["run"]["start"] = "@START@"
    plain = json.dumps(document, separators=(",", ":"))
    document["agents"].append(sensor)
    next(m for m in document["metrics"] if m["name"] == "CreateProcess")["agents"].append(
        {"processId": 9100, "busyCycles": 4, "correlatedCycles": 4, "weightSeconds": 0.2})
    with_sensor = json.dumps(document, separators=(",", ":"))
    variants = {}
    for name, (index, cycles) in holes.items():
        variants[index] = []
        for _ in range(64):
            scale = rng.lognormvariate(0, 0.1)
            variants[index].append("[" + ",".join("%.7g" % (s * scale) for s in cycles) + "]")
        variants[index + 100] = ["[" + ",".join("%.7g" % (s * scale * 1.6) for s in cycles) + "]"
                                 for scale in (rng.lognormvariate(0, 0.1) for _ in range(64))]
    create_process = holes["CreateProcess"][0]
    started = time.perf_counter()
    written = 0
    for endpoint in range(options.endpoints):
        folder = os.path.join(fleet, "endpoint-%05d" % endpoint)
        os.makedirs(folder)
        arrives = options.runs // 2 if endpoint % 10 == 0 else None  # a tenth of the fleet gets the sensor
        for number in range(options.runs):
            after = arrives is not None and number >= arrives
            text = with_sensor if after else plain
            text = text.replace("@START@", "%sT06:%02d:00.000Z" % (day(number), endpoint % 60))
            for index in range(len(holes)):
                pick = variants[index + 100 if after and index == create_process else index]
                text = text.replace('"@%d@"' % index, pick[rng.randrange(64)], 1)
            with open(os.path.join(folder, "%s.json" % day(number)), "w") as file:
                file.write(text)
            written += len(text)
    print("a fleet of %d endpoints x %d runs: %d reports, %.2f GB of JSON written in %.0f s"
          % (options.endpoints, options.runs, options.endpoints * options.runs, written / 1e9, time.perf_counter() - started))
    sys.stdout.flush()
    tables = os.path.join(work, "tables")
    shutil.rmtree(tables, ignore_errors=True)
    seconds, kilobytes = timed([options.compare, "export", tables, fleet])
    table_bytes = {name: os.path.getsize(os.path.join(tables, name)) for name in os.listdir(tables)}
    print("  export: %.1f s elapsed, %.1f s of processor, peak memory %.1f MB (%s); tables: %s" % (
        seconds, PROCESSOR["export"], kilobytes / 1024, load(), ", ".join(
        "%s %.2f GB" % (name, size / 1e9) for name, size in sorted(table_bytes.items()))))
    sys.stdout.flush()
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "history_fleet_sql.mjs")
    started = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "node", script, options.npm, options.fleet_md, tables],
                            capture_output=True, text=True)
    print(result.stdout.rstrip())
    user, system, kilobytes = result.stderr.strip().split()[-3:]
    print("  DuckDB (node, in process): %.1f s elapsed, %.1f s of processor, peak memory %.1f MB"
          % (time.perf_counter() - started, float(user) + float(system), int(kilobytes) / 1024))
    if result.returncode != 0:
        print(result.stderr[-2000:])
    sample = min(100, options.endpoints)
    started = time.perf_counter()
    peak = 0
    cpu = 0.0
    for endpoint in range(sample):
        _, kilobytes = timed([options.compare, "history", "--json", os.path.join(fleet, "endpoint-%05d" % endpoint)])
        peak = max(peak, kilobytes)
        cpu += PROCESSOR["history"]
    each = (time.perf_counter() - started) / sample
    print("  history --json per endpoint (%d runs): %.3f s elapsed, %.3f s of processor each over %d endpoints, peak "
          "memory %.1f MB; the fleet's %d endpoints one after another: %.0f s of processor"
          % (options.runs, each, cpu / sample, sample, peak / 1024, options.endpoints, cpu / sample * options.endpoints))
    if not options.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
