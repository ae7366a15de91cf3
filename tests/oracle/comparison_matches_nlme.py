#!/usr/bin/python3
"""metrics-compare's mixed model against R's nlme, at the level of the comparison: reports are written
to order, compared by metrics-compare --json, and the same log times per iteration fitted by
nlme::lme(y ~ side, random = ~1 | run, method = "REML") (with an earlier series, y ~ side with three
levels). Every figure the JSON gives for a metric is held to R's: the shift, its standard error, the
degrees of freedom, p, the interval's ends, the run-to-run and cycle-to-cycle spreads, Holm's adjusted
p (p.adjust), and the smallest detectable change from qt.

  comparison_matches_nlme.py --compare PROGRAM --template REPORT

The figures are held to 1e-6 relative (the shift to 1e-10): that is how close nlme's optimiser, asked
for tight tolerances, comes to REML's maximum where the run-to-run spread is small beside the cycles'
(SE 3e-8 and p 2e-7 apart in the six against six case, most cases agree to 1e-10; metrics-compare
solves the REML score to the last bit). Where the maximum is on the boundary nlme stops at a tiny
positive spread, and the run-to-run spread is only held to be about 0.
"""
import argparse
import copy
import csv
import json
import math
import os
import random
import subprocess
import sys
import tempfile

failures = []

R_SCRIPT = r"""
suppressMessages(library(nlme))
d <- read.csv(commandArgs(TRUE)[1], colClasses = c("character", "character", "character", "character", "numeric"))
alpha <- as.numeric(commandArgs(TRUE)[3]); power <- 0.8
out <- data.frame()
for (k in unique(d$case)) {
  for (metric in unique(d$metric[d$case == k])) {
    s <- d[d$case == k & d$metric == metric, ]
    s$side <- factor(s$side, levels = c("baseline", "candidate", "earlier"))
    s$side <- droplevels(s$side)
    m <- lme(y ~ side, random = ~ 1 | run, data = s, method = "REML",
             control = lmeControl(msMaxIter = 500, maxIter = 500, tolerance = 1e-12, msTol = 1e-14, niterEM = 200))
    tt <- summary(m)$tTable
    ci <- intervals(m, which = "fixed", level = 0.95)$fixed
    sd_b <- sqrt(as.numeric(getVarCov(m)))
    out <- rbind(out, data.frame(case = k, metric = metric, shift = tt["sidecandidate", "Value"],
                                 se = tt["sidecandidate", "Std.Error"], df = tt["sidecandidate", "DF"],
                                 p = tt["sidecandidate", "p-value"], lo = ci["sidecandidate", "lower"],
                                 hi = ci["sidecandidate", "upper"], sd_b = sd_b, sigma = m$sigma))
  }
}
# Holm over the metrics of each case, and the smallest detectable shift at alpha / (2 m), power 0.8.
out$holm <- ave(out$p, out$case, FUN = function(p) p.adjust(p, method = "holm"))
out$m <- ave(out$p, out$case, FUN = length)
out$mdc <- (qt(1 - alpha / (2 * out$m), out$df) + qt(power, out$df)) * out$se
options(digits = 17)
write.csv(format(out, digits = 17), commandArgs(TRUE)[2], row.names = FALSE)
"""


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def close(a, b, relative, what):
    check(a is not None and b is not None and abs(a - b) <= relative * max(abs(a), abs(b), 1e-12),
          f"{what}: metrics-compare {a!r}, nlme {b!r}")


def report(template, metrics, start):
    """The template report with these metrics: name -> (iterations, cycle seconds)."""
    document = copy.deepcopy(template)
    document["run"]["start"] = start
    document["agents"] = []
    document["warnings"] = []
    # A report holds as many cycles as each metric's list (the reader holds the two to each other).
    document["run"]["cycles"] = max((len(seconds) for _, seconds in metrics.values()), default=0)
    document["metrics"] = [{"name": name, "iterationsPerCycle": iterations, "cycleSeconds": seconds,
                            "perIterationSeconds": template["metrics"][0]["perIterationSeconds"],
                            "ownProcessorSeconds": None, "agents": []}
                           for name, (iterations, seconds) in metrics.items()]
    return document


def make_cases(rng):
    """Each case: sides of runs, each run a dict metric -> list of log times per iteration (None: a
    cycle without a time, which both leave out)."""
    def side(runs, cycles, level, between, within, metrics=("Memory", "CreateFile")):
        made = []
        for r in range(runs):
            count = cycles[r % len(cycles)] if isinstance(cycles, list) else cycles
            made.append({m: [level + i * 0.3 + u + rng.gauss(0, within) for _ in range(count)]
                         for i, m in enumerate(metrics) for u in [rng.gauss(0, between)]})
        return made

    cases = {
        "balanced 3 against 3, 5 cycles": {"baseline": side(3, 5, -7, 0.2, 0.1), "candidate": side(3, 5, -6.8, 0.2, 0.1)},
        "unbalanced cycles 2-9, 4 against 5": {"baseline": side(4, [2, 9, 5, 3], -4, 0.3, 0.2),
                                               "candidate": side(5, [4, 6, 2, 8, 7], -3.7, 0.3, 0.2)},
        "one against three": {"baseline": side(1, 6, -5, 0.1, 0.05), "candidate": side(3, 6, -4.9, 0.1, 0.05)},
        "runs far apart, 2 against 2": {"baseline": side(2, 10, -6, 1.0, 0.05), "candidate": side(2, 10, -5, 1.0, 0.05)},
        "six against six, one changed metric": {"baseline": side(6, 4, -8, 0.15, 0.3), "candidate": side(6, 4, -7.5, 0.15, 0.3)},
        "one a side with an earlier series of 6": {"baseline": side(1, 5, -6, 0.2, 0.1), "candidate": side(1, 5, -5.5, 0.2, 0.1),
                                                   "earlier": side(6, 5, -6.1, 0.2, 0.1)},
        "two a side with an earlier series of 4": {"baseline": side(2, 5, -6, 0.2, 0.1), "candidate": side(2, 5, -5.8, 0.2, 0.1),
                                                   "earlier": side(4, [5, 3, 6, 5], -6.3, 0.2, 0.1)},
    }
    # A cycle without a time in some runs: both leave it out.
    cases["unbalanced cycles 2-9, 4 against 5"]["baseline"][1]["Memory"][3] = None
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", nargs="+", required=True)
    parser.add_argument("--template", required=True)
    options = parser.parse_args()
    template = json.load(open(options.template, encoding="utf-8"))
    rng = random.Random(29)
    alpha = 0.05
    with tempfile.TemporaryDirectory(prefix="metrics-compare-nlme-") as folder:
        rows = []
        ours = {}
        for number, (name, sides) in enumerate(make_cases(rng).items()):
            paths = {}
            for side, runs in sides.items():
                paths[side] = []
                for index, run in enumerate(runs):
                    metrics = {}
                    for metric, logs in run.items():
                        iterations = 7 if metric == "Memory" else 3
                        metrics[metric] = (iterations, [None if y is None else math.exp(y) * iterations for y in logs])
                        for y in logs:
                            if y is not None:
                                rows.append([str(number), metric, side, f"{side}{index}", repr(y)])
                    path = os.path.join(folder, f"{number}-{side}-{index}.json")
                    with open(path, "w", encoding="utf-8") as file:
                        json.dump(report(template, metrics, f"2026-12-{10 + index:02d}T10:00:00.000Z"), file)
                    paths[side].append(path)
            arguments = ["--json", *paths["baseline"], "--vs", *paths["candidate"]]
            for path in paths.get("earlier", []):
                arguments += ["--spread-from", path]
            result = subprocess.run(options.compare + arguments, capture_output=True, text=True, timeout=300)
            check(result.returncode in (0, 1), f"{name}: metrics-compare ended with {result.returncode}: {result.stderr}")
            if result.returncode in (0, 1):
                ours[str(number)] = (name, {m["name"]: m for m in json.loads(result.stdout)["metrics"]})
        data = os.path.join(folder, "data.csv")
        with open(data, "w", newline="", encoding="utf-8") as file:
            writer = csv.writer(file)
            writer.writerow(["case", "metric", "side", "run", "y"])
            writer.writerows(rows)
        script = os.path.join(folder, "fit.R")
        with open(script, "w", encoding="utf-8") as file:
            file.write(R_SCRIPT)
        fitted = os.path.join(folder, "nlme.csv")
        result = subprocess.run(["Rscript", script, data, fitted, str(alpha)], capture_output=True, text=True, timeout=600)
        check(result.returncode == 0, f"Rscript ended with {result.returncode}: {result.stderr}")
        compared = 0
        if result.returncode == 0:
            for row in csv.DictReader(open(fitted, encoding="utf-8")):
                name, metrics = ours[row["case"].strip()]
                metric = metrics[row["metric"].strip()]
                what = f"{name}, {metric['name']}"
                r = {key: float(value) for key, value in row.items() if key not in ("case", "metric")}
                model = metric["model"]
                inside = r["sd_b"] > 1e-3 * r["sigma"]
                tight = 1e-6
                close(model["shift"], r["shift"], 1e-10, f"{what}: shift")
                close(math.log1p(metric["change"]), r["shift"], 1e-10, f"{what}: change")
                close(model["standardError"], r["se"], tight, f"{what}: standard error")
                close(model["degreesOfFreedom"], r["df"], 0, f"{what}: degrees of freedom")
                close(metric["p"], r["p"], tight, f"{what}: p")
                close(metric["adjustedP"], r["holm"], tight, f"{what}: Holm's p")
                close(math.log1p(metric["changeLow"]), r["lo"], tight, f"{what}: the interval's lower end")
                close(math.log1p(metric["changeHigh"]), r["hi"], tight, f"{what}: the interval's upper end")
                close(model["cycleToCycleSD"], r["sigma"], tight, f"{what}: cycle-to-cycle spread")
                if inside:
                    close(model["runToRunSD"], r["sd_b"], 1e-6, f"{what}: run-to-run spread")
                else:
                    check(model["runToRunSD"] < 1e-3 * r["sigma"], f"{what}: run-to-run spread {model['runToRunSD']} not ~0")
                close(math.log1p(model["smallestDetectableChange"]["slower"]), r["mdc"], tight, f"{what}: smallest detectable change")
                close(math.log1p(model["smallestDetectableChange"]["faster"]), -r["mdc"], tight, f"{what}: smallest detectable speed-up")
                print(f"{what}: shift {r['shift']:.6f} SE {r['se']:.6f} df {r['df']:.0f} p {r['p']:.6g} "
                      f"sd_b {r['sd_b']:.4g} sigma {r['sigma']:.4g}: agrees")
                compared += 1
        check(compared == sum(len(metrics) for _, metrics in ours.values()), f"only {compared} fits compared")
    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print(f"every check passed ({compared} fits)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
