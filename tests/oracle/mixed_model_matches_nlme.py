#!/usr/bin/python3
"""Checks the shift model of src/statistics/mixed_model.h against R: the fit against nlme's
lme(y ~ side [+ earlier], random = ~1 | run, method = "REML") with tight tolerances, the spread test
against anova() and pf(), the smallest detectable shift and the runs a side against the formulas
worked with R's qt. Datasets are simulated with a fixed seed: balanced and unbalanced cycles per run
(one cycle to twelve), spreads between runs large, small and none, heavy-tailed cycles, one run against
three, one run a side with an earlier series, and log times at the scale real runs give.

  /usr/bin/python3 tests/oracle/mixed_model_matches_nlme.py DRIVER RSCRIPT

Where the REML estimate of the run-to-run spread is inside (ours gamma > 0) every figure agrees to
1e-7 relative: mostly to 1e-14, but nlme's optimiser works from values of the likelihood, and where
that is flat it stops short of the maximum (one case here: gamma 1.5e-7 away from the root of the
score, its likelihood 3e-16 below ours in 40-digit arithmetic, so sigma_b 7e-8 apart). On the
boundary (ours gamma = 0) nlme, which works on the logarithm of sigma_b, can only approach it: there
the shift, its SE, t, p and interval agree to 1e-6 and nlme's sigma_b must be below 1e-3 sigma_w.
"""
import sys

import numpy as np

import oracle_support as support

FIT = r"""
suppressMessages(library(nlme))
options(digits = 17)
d <- read.csv("values.csv", colClasses = c("integer", "character", "character", "numeric"))
levels <- read.csv("levels.csv")
out <- file("fits.txt", "w")
for (k in unique(d$case)) {
  s <- d[d$case == k, ]
  s$cand <- as.numeric(s$group == "candidate")
  s$earlier <- as.numeric(s$group == "earlier")
  f <- if (any(s$earlier == 1)) y ~ cand + earlier else y ~ cand
  m <- lme(f, random = ~ 1 | run, data = s, method = "REML",
           control = lmeControl(msMaxIter = 1000, maxIter = 1000, tolerance = 1e-13, msTol = 1e-15,
                                niterEM = 500))
  tt <- summary(m)$tTable
  ci <- intervals(m, which = "fixed", level = levels$confidence[levels$case == k])$fixed
  sb <- as.numeric(VarCorr(m)[1, "StdDev"])
  writeLines(paste(k, sprintf("%.17g", tt["cand", "Value"]), sprintf("%.17g", tt["cand", "Std.Error"]),
                   tt["cand", "DF"], sprintf("%.17g", tt["cand", "t-value"]), sprintf("%.17g", tt["cand", "p-value"]),
                   sprintf("%.17g", ci["cand", "lower"]), sprintf("%.17g", ci["cand", "upper"]),
                   sprintf("%.17g", sb), sprintf("%.17g", m$sigma), sprintf("%.17g", tt["(Intercept)", "Value"])), out)
}
close(out)

# The spread of the compared runs against the earlier series': the runs-within-sides mean square of
# lm(y ~ side + run) against the between-runs one of lm(y ~ run) on the earlier series.
out <- file("spreads.txt", "w")
for (k in unique(d$case)) {
  s <- d[d$case == k, ]
  compared <- s[s$group != "earlier", ]
  earlier <- s[s$group == "earlier", ]
  if (length(unique(earlier$run)) < 2 || length(unique(compared$run)) < 3) next
  a <- anova(lm(y ~ factor(group) + factor(run), data = compared))
  b <- anova(lm(y ~ factor(run), data = earlier))
  f <- a["factor(run)", "Mean Sq"] / b["factor(run)", "Mean Sq"]
  writeLines(paste(k, sprintf("%.17g", a["factor(run)", "Mean Sq"]), sprintf("%.17g", b["factor(run)", "Mean Sq"]),
                   sprintf("%.17g", f),
                   sprintf("%.17g", pf(f, a["factor(run)", "Df"], b["factor(run)", "Df"], lower.tail = FALSE))), out)
}
close(out)

# The smallest detectable shift and the runs a side, from the driver's SE, df and run-mean variance.
g <- read.csv("goals.csv")
out <- file("goals.txt", "w")
for (i in seq_len(nrow(g))) {
  q <- function(df) qt(1 - g$alpha[i] / (2 * g$comparisons[i]), df) + qt(g$power[i], df)
  n <- 2
  while (n < 1000 && q(2 * n - 2) * sqrt(2 * g$v[i] / n) > g$shift[i]) n <- n + 1
  beyond <- q(2 * n - 2) * sqrt(2 * g$v[i] / n) > g$shift[i]
  writeLines(paste(g$case[i], sprintf("%.17g", q(g$df[i]) * g$se[i]), n, as.integer(beyond)), out)
}
close(out)
"""


def simulate(rng, counts, groups, between, within, level=0.0, shift=0.0, earlier_level=0.0, heavy=False):
    """Runs of `counts` cycles, in `groups`, each run's level drawn around its group's."""
    runs = []
    for count, group in zip(counts, groups):
        centre = {"baseline": level, "candidate": level + shift, "earlier": earlier_level}[group]
        run_level = centre + rng.normal(0, between)
        noise = rng.standard_t(3, count) * within if heavy else rng.normal(0, within, count)
        runs.append({"group": group, "values": [float(v) for v in run_level + noise]})
    return runs


def cases():
    rng = np.random.default_rng(20240529)
    b, c, e = "baseline", "candidate", "earlier"
    made = [
        ("balanced 3 v 3, 5 cycles", simulate(rng, [5] * 6, [b] * 3 + [c] * 3, 0.5, 0.1, shift=0.2)),
        ("unbalanced 4 v 5, 3 to 10 cycles",
         simulate(rng, [3, 7, 10, 4, 5, 6, 2, 9, 8], [b] * 4 + [c] * 5, 0.3, 0.2, shift=-0.1)),
        ("small run-to-run spread, a run of one cycle",
         simulate(rng, [10, 2, 5, 8, 3, 4, 7, 7, 1, 12], [b] * 6 + [c] * 4, 0.08, 0.3, shift=0.05)),
        ("2 v 2 unbalanced", simulate(rng, [5, 9, 4, 6], [b, b, c, c], 1.0, 0.3, shift=0.5)),
        ("8 v 8, heavy-tailed cycles", simulate(rng, [10] * 16, [b] * 8 + [c] * 8, 0.6, 0.2, shift=0.3, heavy=True)),
        ("no run-to-run spread", simulate(rng, [6] * 6, [b] * 3 + [c] * 3, 0.0, 0.5)),
        ("no run-to-run spread, unbalanced", simulate(rng, [4, 9, 6, 3, 8, 5, 7], [b] * 3 + [c] * 4, 0.0, 0.4)),
        ("1 v 3", simulate(rng, [6, 4, 8, 5], [b, c, c, c], 0.4, 0.2, shift=0.3)),
        ("1 v 1 with 6 earlier runs",
         simulate(rng, [5] * 8, [b, c] + [e] * 6, 0.4, 0.2, shift=0.3, earlier_level=0.5)),
        ("2 v 3 with 10 earlier runs, unbalanced",
         simulate(rng, [5, 3, 4, 6, 2, 5, 5, 4, 6, 3, 5, 5, 2, 7, 5], [b] * 2 + [c] * 3 + [e] * 10, 0.4, 0.3,
                  shift=0.3, earlier_level=-0.2)),
        ("1 v 1 with earlier runs, one of a single cycle",
         simulate(rng, [10, 10, 10, 1, 10, 9, 10], [b, c] + [e] * 5, 0.3, 0.5, level=-7.3, shift=0.2,
                  earlier_level=-7.1)),
        ("log times of real scale, 5 v 5, cycles dropped",
         simulate(rng, [10, 9, 10, 7, 10, 10, 8, 10, 10, 9], [b] * 5 + [c] * 5, 0.3, 0.5, level=-7.3, shift=0.25)),
        ("10 v 10, 1 to 12 cycles", simulate(rng, list(rng.integers(1, 13, 20)), [b] * 10 + [c] * 10, 0.3, 0.3,
                                            level=-3.0, shift=0.1)),
        ("large run-to-run spread", simulate(rng, [3, 5, 4, 6, 2, 5, 4], [b] * 3 + [c] * 4, 2.0, 0.05, shift=1.0)),
        ("boundary with an earlier series",
         simulate(rng, [6, 6, 6, 6, 6, 6, 6], [b, b, c, c, e, e, e], 0.0, 0.3, shift=0.1, earlier_level=0.4)),
    ]
    questions = []
    for index, (name, runs) in enumerate(made):
        confidence = 0.90 if index % 4 == 3 else 0.95
        comparisons = [1, 14, 3][index % 3]
        questions.append({"name": name, "runs": runs, "confidence": confidence, "alpha": 0.05,
                          "comparisons": comparisons, "power": [0.8, 0.9][index % 2], "shift": [0.05, 0.2, 0.5][index % 3]})
    return questions


def main():
    driver, rscript = sys.argv[1:3]
    questions = cases()
    answers = support.ask(driver, questions)
    values = ["case,run,group,y"]
    levels = ["case,confidence"]
    goals = ["case,alpha,comparisons,power,df,se,v,shift"]
    for k, (question, answer) in enumerate(zip(questions, answers)):
        for r, run in enumerate(question["runs"]):
            values += [f"{k},{k}_{r},{run['group']},{y!r}" for y in run["values"]]
        levels.append(f"{k},{question['confidence']!r}")
        fit = answer["fit"]
        v = support.number(fit["betweenRunVariance"]) + support.number(fit["withinRunVariance"]) / support.number(
            fit["meanValuesPerComparedRun"])
        goals.append(f"{k},{question['alpha']!r},{question['comparisons']},{question['power']!r},{fit['df']!r},"
                     f"{fit['standardError']!r},{v!r},{question['shift']!r}")
    files = support.run_r(rscript, FIT, {"values.csv": "\n".join(values) + "\n", "levels.csv": "\n".join(levels) + "\n",
                                         "goals.csv": "\n".join(goals) + "\n"})
    fits = {int(line.split()[0]): [float(v) for v in line.split()[1:]] for line in files["fits.txt"].splitlines()}
    spreads = {int(line.split()[0]): [float(v) for v in line.split()[1:]] for line in files["spreads.txt"].splitlines()}
    targets = {int(line.split()[0]): line.split()[1:] for line in files["goals.txt"].splitlines()}

    comparison = support.Comparison()
    interior = boundary = 0
    for k, (question, answer) in enumerate(zip(questions, answers)):
        where = question["name"]
        fit = answer["fit"]
        comparison.equal(where, "untested", fit["untested"], "none")
        shift, se, df, t, p, low, high, sigma_b, sigma_w, intercept = fits[k]
        comparison.equal(where, "df", fit["df"], df)
        on_boundary = support.number(fit["gamma"]) == 0
        tolerance = 1e-6 if on_boundary else 1e-7
        boundary += on_boundary
        interior += not on_boundary
        for kind, ours, theirs in [("shift", fit["shift"], shift), ("SE", fit["standardError"], se), ("t", fit["t"], t),
                                   ("p", fit["p"], p), ("interval low", fit["low"], low),
                                   ("interval high", fit["high"], high),
                                   # Each side's centre: the intercept is the baseline's mean log time.
                                   ("baseline mean", fit["baselineMean"], intercept),
                                   ("candidate mean", fit["candidateMean"], intercept + shift)]:
            comparison.close(where, kind + (" (boundary)" if on_boundary else ""), ours, theirs, tolerance)
        comparison.close(where, "sigma_w" + (" (boundary)" if on_boundary else ""),
                         support.number(fit["withinRunVariance"]) ** 0.5, sigma_w, tolerance)
        if on_boundary:
            comparison.check(sigma_b < 1e-3 * sigma_w, f"{where}: nlme's sigma_b {sigma_b} is not near 0")
        else:
            comparison.close(where, "sigma_b", support.number(fit["betweenRunVariance"]) ** 0.5, sigma_b, tolerance)

        spread = answer["spread"]
        if k in spreads:
            comparison.check(spread["tested"], f"{where}: the spread was not tested")
            for kind, ours, theirs in zip(["compared mean square", "earlier mean square", "F", "F p"],
                                          [spread["comparedMeanSquare"], spread["earlierMeanSquare"], spread["f"],
                                           spread["p"]], spreads[k]):
                comparison.close(where, kind, ours, theirs, 1e-12)
        else:
            comparison.check(not spread["tested"], f"{where}: a spread test R could not make")

        smallest, runs, beyond = targets[k]
        comparison.close(where, "smallest detectable shift", answer["smallest"], float(smallest), 1e-12)
        comparison.equal(where, "runs a side", answer["runsNeeded"]["runs"], int(runs))
        comparison.equal(where, "more than 1000 runs a side", answer["runsNeeded"]["beyondLimit"], beyond == "1")
    comparison.check(boundary >= 2 and interior >= 10, f"{interior} interior fits and {boundary} on the boundary")
    print(f"{interior} fits inside, {boundary} on the boundary, {len(spreads)} spread tests")
    comparison.finish("mixed model against nlme")


if __name__ == "__main__":
    main()
