#!/usr/bin/python3
"""An on-access scanner planted on an endpoint, seen through metrics-compare end to end.

compare: baseline runs without the planted scanner and candidate runs with it, interleaved, the steady
burner and the idle process planted throughout. metrics.exe and the scanner run pinned to one processor
(taskset): the scanner's work then takes the processor CreateFile needs, which is what makes CreateFile
slower, as an on-access scanner does on a machine whose processors are busy; on processors of its own
it would only run beside the metric. The scanner's share of CreateFile's cycles must rise; where the
comparison finds CreateFile slower it must name the scanner among its suspects; neither innocent
planted agent may be a suspect or a new agent anywhere.

history: one endpoint's ten runs, the scanner planted from the sixth on (the history searches a metric
with at least five runs a side): CreateFile's one change must be at the sixth run and name the scanner
among the agents that came with it, and no change anywhere may name an innocent.
"""
import argparse
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

# Duration mode: each metric interval lasts hundreds of milliseconds (many ticks of the processor clock)
# while the quiet waits stay 25 ms, so that a run takes seconds, not minutes.
ARGUMENTS = ["Q:", "-stats", "-c", "6", "-det", "-d", "10", "CreateFile", "Memory"]
INNOCENT = ("planted_steady_burner.exe", "planted_idle.exe")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Agent:
    """A planted agent started through the Wine wrapper, ready once it has written its id."""

    def __init__(self, pinned, wine_run, bin_dir, work, role, *arguments):
        self.ready = work / f"{role}-{time.monotonic_ns()}.ready"
        self.launcher = subprocess.Popen(
            [*pinned, wine_run, str(bin_dir / f"planted_{role}.exe"), "--ready", windows_path(self.ready), *arguments],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            env={**os.environ, "METRICS_WINE_TIMEOUT": "86400"})  # the wrapper's ten minutes: ended by stop()
        deadline = time.monotonic() + 300
        while not (self.ready.exists() and self.ready.read_text().strip()):
            if time.monotonic() > deadline or self.launcher.poll() is not None:
                sys.exit(f"planted_{role}.exe did not start")
            time.sleep(0.1)

    def stop(self):
        marker = windows_path(self.ready).encode()
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if entry.isdigit() and marker in f.read():
                        os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass
        self.launcher.wait()


def run_metrics(pinned, wine_run, bin_dir, target):
    done = subprocess.run([*pinned, wine_run, str(bin_dir / "metrics.exe"), *ARGUMENTS], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=900)
    json.loads(done.stdout)  # a document, or the test fails here
    target.write_bytes(done.stdout)


def compare_json(compare, *arguments):
    # "--json" follows the history command's name, and comes first otherwise.
    head = list(arguments[:1]) if arguments[:1] == ("history",) else []
    done = subprocess.run([*compare, *head, "--json", *arguments[len(head):]], capture_output=True, timeout=600)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["compare", "history"])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--compare", required=True, nargs="+", help="metrics-compare, with its wrapper if any")
    options = parser.parse_args()
    cpu = os.sched_getaffinity(0)
    pinned = ["taskset", "-c", str(min(cpu))]
    work = pathlib.Path(tempfile.mkdtemp(prefix="scanner-e2e-"))
    innocents = [Agent(pinned, options.wine_run, options.bin, work, "steady_burner"),
                 Agent(pinned, options.wine_run, options.bin, work, "idle")]
    failures = []
    try:
        if options.mode == "compare":
            (work / "baseline").mkdir()
            (work / "candidate").mkdir()
            for i in range(4):
                run_metrics(pinned, options.wine_run, options.bin, work / "baseline" / f"run{i}.json")
                scanner = Agent(pinned, options.wine_run, options.bin, work, "scanner", "--threads", "4")
                try:
                    run_metrics(pinned, options.wine_run, options.bin, work / "candidate" / f"run{i}.json")
                finally:
                    scanner.stop()
            document = compare_json(options.compare, windows_path(work / "baseline"), windows_path(work / "candidate")) \
                if options.compare[0].endswith("wine-run.sh") else \
                compare_json(options.compare, str(work / "baseline"), str(work / "candidate"))
            create_file = next(m for m in document["metrics"] if m["name"] == "CreateFile")
            shares = {(a["image"] or "").lower(): a for a in create_file["agents"]}
            scanner = next((a for image, a in shares.items() if image.endswith("planted_scanner.exe")), None)
            if scanner is None or scanner["candidate"]["share"] <= scanner["baseline"]["share"]:
                failures.append(f"the scanner's share of CreateFile's cycles did not rise: {scanner}")
            # The scanner takes the one processor CreateFile needs: the comparison must see it slower, and
            # name the scanner among its suspects.
            print(f"CreateFile with the scanner: {create_file['verdict']}, change {create_file['change']:+.0%} "
                  f"({create_file['changeLow']:+.0%} to {create_file['changeHigh']:+.0%})")
            if create_file["verdict"] != "slower":
                failures.append(f"CreateFile is not slower with the scanner: {create_file['verdict']}")
            suspects = [s["image"] or "" for s in create_file["suspects"]]
            if not any(s.lower().endswith("planted_scanner.exe") for s in suspects):
                failures.append(f"the scanner is not among CreateFile's suspects {suspects}")
            for metric in document["metrics"]:
                for suspect in metric["suspects"]:
                    if (suspect["image"] or "").lower().endswith(INNOCENT):
                        failures.append(f"an innocent agent is a suspect of {metric['name']}: {suspect}")
            for agent in document["agents"]["new"]:
                if (agent["image"] or "").lower().endswith(INNOCENT):
                    failures.append(f"an innocent agent is new: {agent}")
        else:
            history = work / "history"
            history.mkdir()
            for i in range(10):
                scanner = Agent(pinned, options.wine_run, options.bin, work, "scanner", "--threads", "4") if i >= 5 else None
                try:
                    run_metrics(pinned, options.wine_run, options.bin, history / f"run{i}.json")
                finally:
                    if scanner:
                        scanner.stop()
            arguments = ["history", windows_path(history) if options.compare[0].endswith("wine-run.sh") else str(history)]
            document = compare_json(options.compare, *arguments)
            create_file = next(m for m in document["metrics"] if m["name"] == "CreateFile")
            # The step must be found where the scanner came, and only there, and name it.
            print(f"changes in CreateFile: {json.dumps(create_file['changes'])}")
            found = [c for c in create_file["changes"] if c["firstRunAfter"]["source"].endswith("run5.json")]
            if not found or len(found) != len(create_file["changes"]):
                failures.append(f"CreateFile's change is not at the scanner's first run alone: {create_file['changes']}")
            for change in found:
                appeared = [a["image"] or "" for a in change["agents"]["appeared"]]
                if not any(a.lower().endswith("planted_scanner.exe") for a in appeared):
                    failures.append(f"the scanner did not come with the change: {appeared}")
            for metric in document["metrics"]:
                for change in metric["changes"]:
                    for agent in change["agents"]["appeared"]:
                        if (agent["image"] or "").lower().endswith(INNOCENT):
                            failures.append(f"an innocent agent came with a change in {metric['name']}: {agent}")
    finally:
        for agent in innocents:
            agent.stop()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"the runs are kept in {work}")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
