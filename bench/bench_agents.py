#!/usr/bin/python3
"""How often metrics.exe names the agent that really came with a metric, measured with planted agents.

The six planted agents (tests/agents/planted_agent.cpp) run in the build's Wine prefix for the whole
benchmark; metrics.exe then runs again and again with -stats, interleaving the cycle counts asked for.
Each run is judged four ways, for every planted agent and metric:
  -t       the tabular form's rule: it correlated at that metric in at least three quarters of the cycles
  corr     the detailed report's correlatedMetrics: it correlated at that metric in at least one cycle
  -ta      report-all's rule: it was busy during that metric in at least three quarters of the cycles
  top      the naive reading of a process list: the three planted agents that used the most processor
           time over the run (read from Linux's /proc), named at every metric
Truth: the scanner belongs to CreateFile, the process watcher to CreateProcess, the registry watcher to
RegWriteHKCU; the steady burner, the random burster and the idle process belong to none. Precision and
recall are over all (agent, metric, run) pairs of the six planted agents.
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

ROLES = ["scanner", "process_watcher", "registry_watcher", "steady_burner", "random_burster", "idle"]
TRUTH = {"scanner": "CreateFile", "process_watcher": "CreateProcess", "registry_watcher": "RegWriteHKCU"}
RULES = ["-t", "corr", "-ta", "top"]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def linux_pids_holding(text):
    """Linux processes whose command line holds `text` (our own agents: `text` is a path of this run)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def processor_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError, ValueError):
        return 0


def start_agents(wine_run, bin_dir, work, seed, watcher_threads):
    agents = {}
    for role in ROLES:
        ready = work / f"{role}.ready"
        arguments = [wine_run, str(bin_dir / f"planted_{role}.exe"), "--ready", windows_path(ready)]
        if role == "random_burster":
            arguments += ["--seed", str(seed)]
        if role in TRUTH:
            arguments += ["--threads", str(watcher_threads)]
        # The wrapper ends what runs longer than its limit (ten minutes); the agents live as long as the
        # benchmark, which ends them itself.
        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True,
                                   env={**os.environ, "METRICS_WINE_TIMEOUT": "86400"})
        agents[role] = {"launcher": process, "ready": ready}
    deadline = time.monotonic() + 300
    for role, agent in agents.items():
        while not agent["ready"].exists() or not agent["ready"].read_text().strip():
            if time.monotonic() > deadline or agent["launcher"].poll() is not None:
                sys.exit(f"bench-agents: planted_{role}.exe did not start")
            time.sleep(0.2)
        agent["windows_pid"] = int(agent["ready"].read_text().strip())
        agent["linux_pids"] = linux_pids_holding(windows_path(agent["ready"]))
    return agents


def judge(report, agents, cycles, ticks):
    """(role, metric) pairs named by each rule in one run."""
    by_windows_pid = {agent["windows_pid"]: role for role, agent in agents.items()}
    named = {rule: set() for rule in RULES}
    metrics = [metric["name"] for metric in report["metrics"]]
    for metric in report["metrics"]:
        for agent in metric["agents"]:
            role = by_windows_pid.get(agent["processId"])
            if role is None:
                continue
            if agent["correlatedCycles"] >= 0.75 * cycles:
                named["-t"].add((role, metric["name"]))
            if agent["correlatedCycles"] > 0:
                named["corr"].add((role, metric["name"]))
            if agent["busyCycles"] >= 0.75 * cycles:
                named["-ta"].add((role, metric["name"]))
    top = sorted(ROLES, key=lambda role: ticks[role], reverse=True)[:3]
    named["top"] = {(role, metric) for role in top for metric in metrics}
    return named


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--cycles", default="4,8")
    parser.add_argument("--arguments", default="Q: -det -d 20 CreateFile CreateProcess RegWriteHKCU Memory OpenHandle")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--watcher-threads", type=int, default=1,
                        help="threads each watcher spins on while busy (a fair share on a loaded machine)")
    parser.add_argument("--keep", type=pathlib.Path, help="keep every report in this folder")
    options = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="bench-agents-"))
    agents = start_agents(options.wine_run, options.bin, work, options.seed, options.watcher_threads)
    cycle_counts = [int(c) for c in options.cycles.split(",")]
    results = {c: [] for c in cycle_counts}
    metrics = None
    try:
        ended = []
        for run in range(options.runs):
            if ended:
                break
            for cycles in cycle_counts:
                before = {role: sum(processor_ticks(p) for p in agent["linux_pids"]) for role, agent in agents.items()}
                command = [options.wine_run, str(options.bin / "metrics.exe"), *options.arguments.split(),
                           "-stats", "-c", str(cycles)]
                done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=900)
                after = {role: sum(processor_ticks(p) for p in agent["linux_pids"]) for role, agent in agents.items()}
                try:
                    report = json.loads(done.stdout)
                except ValueError:
                    print(f"bench-agents: run {run + 1} -c {cycles} gave no report (status {done.returncode})",
                          file=sys.stderr)
                    continue
                if options.keep:
                    options.keep.mkdir(parents=True, exist_ok=True)
                    (options.keep / f"run{run + 1:02d}-c{cycles}.json").write_bytes(done.stdout)
                ended = [role for role, agent in agents.items() if agent["launcher"].poll() is not None]
                if ended:
                    # What runs without the agents measures nothing about them: the runs so far are the result.
                    print(f"bench-agents: {', '.join(ended)} ended during run {run + 1} -c {cycles}; "
                          f"that run and the rest are not counted", file=sys.stderr)
                    break
                metrics = [metric["name"] for metric in report["metrics"]]
                ticks = {role: after[role] - before[role] for role in ROLES}
                results[cycles].append(judge(report, agents, cycles, ticks))
                print(f"bench-agents: run {run + 1} -c {cycles}: -t names "
                      f"{sorted(results[cycles][-1]['-t'])}", file=sys.stderr, flush=True)
    finally:
        for agent in agents.values():
            for pid in agent["linux_pids"]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            agent["launcher"].wait()

    print(f"metrics.exe {options.arguments} -stats, planted agents in the prefix (watchers on "
          f"{options.watcher_threads} thread(s)); load average at the end {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} processors; each cell: runs named by -t's rule / by correlatedMetrics")
    for cycles in cycle_counts:
        runs = results[cycles]
        print(f"\n-c {cycles}, {len(runs)} runs")
        print("| planted agent | " + " | ".join(metrics) + " |")
        print("| --- |" + " --- |" * len(metrics))
        for role in ROLES:
            cells = []
            for metric in metrics:
                t = sum((role, metric) in named["-t"] for named in runs)
                c = sum((role, metric) in named["corr"] for named in runs)
                mark = " (its own)" if TRUTH.get(role) == metric else ""
                cells.append(f"{t} / {c}{mark}")
            print(f"| {role} | " + " | ".join(cells) + " |")
        print("\n| rule | precision | recall | named pairs | true pairs named | true pairs |")
        print("| --- | --- | --- | --- | --- | --- |")
        truth = {(role, metric) for role, metric in TRUTH.items() if metric in metrics}
        for rule in RULES:
            named_pairs = sum(len(named[rule]) for named in runs)
            hits = sum(len(named[rule] & truth) for named in runs)
            true_pairs = len(truth) * len(runs)
            # Nothing named has no precision: said so, not printed as a number.
            precision = f"{hits / named_pairs:.2f}" if named_pairs else "none named"
            recall = f"{hits / true_pairs:.2f}" if true_pairs else "no true pair"
            print(f"| {rule} | {precision} | {recall} | {named_pairs} | {hits} | {true_pairs} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
