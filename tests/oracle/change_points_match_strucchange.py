#!/usr/bin/python3
"""Checks the change-point search of src/statistics/change_points.h against implementations that share
no code with it:

- the places, on clean series of one to three steps (normal noise, steps of 5 to 8 standard
  deviations, every segment at least 7 runs), against R's strucchange::breakpoints(y ~ 1, h = 5) asked
  for as many breaks as we found (the least-squares partition; R names the last run before a break,
  1-based, which is our 0-based first run after it), and our count against the truth;
- the scan's p-values against scipy's ttest_ind: the best split and the best inside segment (which
  must also be the best by a brute-force search over every candidate), their jackknife p (ttest_ind
  with each run of the smaller side left out), their Bonferroni factors, and each change's test in its
  window;
- each change's step and Welch interval against R's t.test(after, before)$conf.int.

  /usr/bin/python3 tests/oracle/change_points_match_strucchange.py DRIVER RSCRIPT

p-values agree to 1e-10 relative, steps and intervals to 1e-12, places exactly.

Only clean steps are held to strucchange: it chooses the partition that minimises the residual sum of
squares over all places at once and (by default) the number of breaks by BIC, while we test one split or
inside segment at a time with a t-test, Bonferroni over the candidates and a jackknife guard. On a drift,
one odd run or small steps in long noise the two answer different questions (BIC finds breaks our
corrected p-values do not carry, or places a break inside a drift where we find none), so those series
are checked against scipy only.
"""
import itertools
import math
import sys

import numpy as np
from scipy import stats

import oracle_support as support

MINIMUM = 5

PROGRAM = r"""
suppressMessages(library(strucchange))
d <- read.csv("series.csv")
out <- file("breakpoints.txt", "w")
for (id in unique(d$id)) {
  breaks <- d$breaks[d$id == id][1]
  if (breaks == 0) next
  y <- d$y[d$id == id]
  # The dynamic programme up to the count we need, no further (it is what costs); its own $breakpoints
  # are BIC's choice among 0..breaks, so the partition with exactly that many is asked of it.
  bp <- suppressWarnings(breakpoints(y ~ 1, h = 5, breaks = breaks))
  found <- breakpoints(bp, breaks = breaks)$breakpoints
  writeLines(paste(id, paste(found, collapse = ";")), out)
}
close(out)
w <- read.csv("welch.csv")
out <- file("welch.txt", "w")
for (i in seq_len(nrow(w))) {
  y <- d$y[d$id == w$id[i]]
  before <- y[(w$start[i] + 1):w$change[i]]
  after <- y[(w$change[i] + 1):w$end[i]]
  interval <- t.test(after, before, var.equal = FALSE, conf.level = 0.95)$conf.int
  writeLines(sprintf("%.17g %.17g", interval[1], interval[2]), out)
}
close(out)
"""


def clean_series(rng, count):
    """Series of n runs with 1-3 steps at places at least 7 runs apart; returns (values, places)."""
    made = []
    for index in range(count):
        n = [20, 40, 100][index % 3]
        # Twenty runs hold one step only: two would need segments of 7, 7 and 7 inside 7..13.
        steps = 1 if n == 20 else 1 + index % 3
        while True:
            places = sorted(int(v) for v in rng.choice(np.arange(7, n - 6), steps, replace=False))
            if all(b - a >= 7 for a, b in zip(places, places[1:])):
                break
        sigma = 0.3
        values = rng.normal(-7.0, sigma, n)
        for place in places:
            values[place:] += rng.choice([-1, 1]) * rng.uniform(5, 8) * sigma
        made.append((values, places))
    return made


def other_series(rng):
    """Series without clean steps, for the p-values: noise, one odd run, a drift, small steps, a year."""
    made = [rng.normal(0, 1, 20), rng.normal(0, 1, 40)]
    odd = rng.normal(0, 1, 30)
    odd[13] += 6
    made.append(odd)
    made.append(rng.normal(0, 1, 40) + np.linspace(0, 3, 40))
    small = rng.normal(0, 1, 60)
    small[30:] += 1.0
    made.append(small)
    made.append(np.round(rng.normal(0, 1, 25), 1))  # ties
    year = rng.normal(-6.0, 0.4, 365)
    year[200:] += 0.5
    made.append(year)
    return made


def candidates(n):
    """Every (start, end) of a scan: splits (0, j) and inside segments (i, j)."""
    ones = [(0, j) for j in range(MINIMUM, n - MINIMUM + 1)]
    twos = [(i, j) for i in range(MINIMUM, n - 2 * MINIMUM + 1) for j in range(i + MINIMUM, n - MINIMUM + 1)]
    return ones, twos


def pieces(values, start, end):
    inside = values[start:end]
    outside = np.concatenate([values[:start], values[end:]])
    return inside, outside


def brute_best(values, kind):
    """The candidate with the largest |t| by a direct pooled t over every candidate (earliest on ties)."""
    best, best_t = None, -1.0
    for start, end in kind:
        inside, outside = pieces(values, start, end)
        t = abs(stats.ttest_ind(inside, outside).statistic)
        if t > best_t * (1 + 1e-12):
            best, best_t = (start, end), t
    return best


def jackknife(values, start, end):
    inside, outside = pieces(values, start, end)
    smaller_inside = len(inside) <= len(outside)
    smaller = inside if smaller_inside else outside
    worst = 0.0
    for left in range(len(smaller)):
        rest = np.delete(smaller, left)
        p = stats.ttest_ind(rest, outside).pvalue if smaller_inside else stats.ttest_ind(inside, rest).pvalue
        worst = max(worst, 1.0 if math.isnan(p) else p)
    return worst


def check_scan(comparison, where, values, answer, metrics):
    n = len(values)
    ones, twos = candidates(n)
    scan = answer["scan"]
    comparison.equal(where, "one-change candidates", scan["oneChangeCandidates"], len(ones))
    comparison.equal(where, "two-change candidates", scan["twoChangeCandidates"], len(twos))
    for kind, name, member in [(ones, "split", "bestOneChange"), (twos, "inside segment", "bestTwoChanges")]:
        found = scan[member]
        if not kind:
            comparison.check(found is None, f"{where}: a best {name} without candidates")
            continue
        if len(kind) <= 20000:  # a year's 62,000 inside segments are too many for scipy one by one
            comparison.equal(where, f"best {name}", (found["start"], found["end"]), brute_best(values, kind))
        inside, outside = pieces(values, found["start"], found["end"])
        p = stats.ttest_ind(inside, outside).pvalue
        factor = 2 * len(kind) * metrics
        comparison.close(where, f"{name} p", found["p"], p, 1e-10)
        comparison.close(where, f"{name} adjusted p", found["adjustedP"], min(1.0, p * factor), 1e-10)
        if n <= 100:
            jack = jackknife(values, found["start"], found["end"])
            comparison.close(where, f"{name} jackknife p", found["jackknifeP"], jack, 1e-10)
            comparison.close(where, f"{name} jackknife adjusted p", found["jackknifeAdjustedP"], min(1.0, jack * factor),
                             1e-10)


def check_changes(comparison, where, values, answer):
    for change in answer["changes"]:
        start, place, end = change["beforeStart"], change["firstRunAfter"], change["afterEnd"]
        before, after = values[start:place], values[place:end]
        comparison.close(where, "step", change["step"], after.mean() - before.mean(), 1e-12)
        splits = end - start - 2 * MINIMUM + 1
        p = stats.ttest_ind(before, after).pvalue
        # Its series passed the gate shared by the metrics, so the window's places alone count here.
        comparison.close(where, "change's adjusted p", change["adjustedP"], min(1.0, p * 2 * splits), 1e-10)
        jack = jackknife(values[start:end], 0, place - start)
        comparison.close(where, "change's jackknife adjusted p", change["jackknifeAdjustedP"],
                         min(1.0, jack * 2 * splits), 1e-10)
        comparison.check(change["jackknifeAdjustedP"] < 0.05, f"{where}: a change whose jackknife does not hold")


def main():
    driver, rscript = sys.argv[1:3]
    rng = np.random.default_rng(20240612)
    clean = clean_series(rng, 36)
    others = other_series(rng)
    series = [values for values, _ in clean] + others
    metrics_of = [1] * len(clean) + [1, 14, 1, 1, 3, 1, 14]
    questions = [{"series": [float(v) for v in values], "metrics": metrics, "minimumSegment": MINIMUM}
                 for values, metrics in zip(series, metrics_of)]
    answers = support.ask(driver, questions)

    comparison = support.Comparison()
    rows, welch = ["id,y,breaks"], ["id,start,change,end"]
    for index, (values, answer) in enumerate(zip(series, answers)):
        count = len(answer["changes"]) if index < len(clean) else 0
        rows += [f"{index},{v!r},{count}" for v in values]
        for change in answer["changes"]:
            welch.append(f"{index},{change['beforeStart']},{change['firstRunAfter']},{change['afterEnd']}")
    files = support.run_r(rscript, PROGRAM, {"series.csv": "\n".join(rows) + "\n", "welch.csv": "\n".join(welch) + "\n"})
    placed = {int(line.split()[0]): [int(v) for v in (line.split()[1].split(";") if len(line.split()) > 1 else [])]
              for line in files["breakpoints.txt"].splitlines()}
    intervals = iter(files["welch.txt"].splitlines())

    for index, (values, answer) in enumerate(zip(series, answers)):
        where = f"series {index} ({len(values)} runs)"
        ours = [change["firstRunAfter"] for change in answer["changes"]]
        if index < len(clean):
            truth = clean[index][1]
            comparison.equal(where, "number of changes", len(ours), len(truth))
            comparison.equal(where, "places against strucchange", ours, placed.get(index, []))
            comparison.check(all(abs(a - b) <= 1 for a, b in zip(ours, truth)),
                             f"{where}: places {ours} more than a run from {truth}")
        check_scan(comparison, where, values, answer, metrics_of[index])
        check_changes(comparison, where, values, answer)
        for change in answer["changes"]:
            low, high = (float(v) for v in next(intervals).split())
            comparison.close(where, "Welch interval low", change["low"], low, 1e-12)
            comparison.close(where, "Welch interval high", change["high"], high, 1e-12)
    changes = sum(len(answer["changes"]) for answer in answers[:len(clean)])
    print(f"{len(clean)} clean series, {changes} changes placed as strucchange places them; "
          f"{len(others)} other series")
    comparison.finish("change points against strucchange, scipy and R")


if __name__ == "__main__":
    main()
