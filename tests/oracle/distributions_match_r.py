#!/usr/bin/python3
"""Checks the distributions of src/statistics/distributions.h against R's pbeta, pt, qt and pf on a grid
of whole and fractional degrees of freedom from 0.5 to a million.

  /usr/bin/python3 tests/oracle/distributions_match_r.py DRIVER RSCRIPT

Probabilities agree with R's to 1e-12 relative (where R's value is above 1e-300). R's pt is exact to
about 1e-15 but its qt only to some 1e-9 in the far tails of fractional degrees of freedom (0.5 degrees,
tail 1e-9), so a quantile t is held to R's qt within 1e-8 and, the sharper check, R's upper tail at t,
pt(t, df, lower.tail = FALSE), must give back the tail asked for within 1e-12.
"""
import sys

import oracle_support as support

DEGREES = [0.5, 1, 1.5, 2, 3, 4.7, 10, 38, 100, 363, 1000, 1e5, 1e6]
T_VALUES = [0, 1e-6, 0.05, 0.5, 0.999, 1, 1.001, 1.7, 1.96, 2.5, 4, 8, 30, 300, 1e5]
TAILS = [0.49, 0.4, 0.25, 0.2, 0.1, 0.05, 0.025, 0.01, 0.05 / 28, 1e-3, 1e-4, 1e-6, 1e-9]
BETA_POINTS = [1e-8, 1e-3, 0.05, 0.3, 0.5, 0.7, 0.95, 0.999, 1 - 1e-9]
BETA_SHAPES = [0.1, 0.5, 1, 2.5, 7, 30, 250, 5000]
F_VALUES = [1e-4, 0.2, 0.9, 1, 1.3, 3, 10, 80, 1e3]
F_DEGREES = [1, 2, 3.5, 9, 40, 300]

PROGRAM = r"""
options(digits = 17)
cases <- read.csv("cases.csv")
value <- numeric(nrow(cases))
for (i in seq_len(nrow(cases))) {
  k <- cases$kind[i]; a <- cases$a[i]; b <- cases$b[i]; c <- cases$c[i]
  value[i] <- switch(k,
    beta = pbeta(a, b, c),
    p = 2 * pt(-abs(a), b),
    cdf = pt(a, b),
    quantile = qt(a, b, lower.tail = FALSE),
    tail = pt(a, b, lower.tail = FALSE),
    f = pf(a, b, c, lower.tail = FALSE))
}
writeLines(sprintf("%.17g", value), "values.txt")
"""


def main():
    driver, rscript = sys.argv[1:3]
    rows, questions, kinds = [], [], []
    for x in BETA_POINTS:
        for a in BETA_SHAPES:
            for b in BETA_SHAPES:
                rows.append(("beta", x, a, b))
                questions.append({"beta": [x, a, b]})
                kinds.append(("beta", "beta"))
    for df in DEGREES:
        for t in T_VALUES:
            for sign in (1, -1):
                rows.append(("p", sign * t, df, 0))
                rows.append(("cdf", sign * t, df, 0))
                questions += [{"t": [sign * t, df]}] * 2
                kinds += [("twoSidedP", "t two-sided p"), ("cdf", "t cdf")]
        for tail in TAILS + [1 - tail for tail in TAILS if tail >= 1e-3]:
            rows.append(("quantile", tail, df, 0))
            questions.append({"quantile": [tail, df]})
            kinds.append(("quantile", "t quantile"))
    for f in F_VALUES:
        for d1 in F_DEGREES:
            for d2 in F_DEGREES:
                rows.append(("f", f, d1, d2))
                questions.append({"f": [f, d1, d2]})
                kinds.append(("survival", "F survival"))
    answers = support.ask(driver, questions)
    # R's tail at each of our quantiles.
    tails = [("tail", support.number(answer["quantile"]), row[2], 0) for row, answer in zip(rows, answers)
             if row[0] == "quantile"]
    csv = "kind,a,b,c\n" + "".join(f"{k},{a!r},{b!r},{c!r}\n" for k, a, b, c in rows + tails)
    values = support.run_r(rscript, PROGRAM, {"cases.csv": csv})["values.txt"].split()
    comparison = support.Comparison()
    tail_values = iter(values[len(rows):])
    for row, (member, kind), answer, theirs in zip(rows, kinds, answers, values):
        theirs = float(theirs)
        where = f"{row[0]}{row[1:]}"
        if kind == "t quantile":
            comparison.close(where, kind, answer[member], theirs, 1e-8)
            comparison.close(where, "R's tail at the t quantile", float(next(tail_values)), row[1], 1e-12)
        elif 0 < abs(theirs) < 1e-300:
            continue  # below the doubles' normal range, where R itself rounds
        else:
            comparison.close(where, kind, answer[member], theirs, 1e-12)
    comparison.finish(f"distributions against R ({len(rows)} figures)")


if __name__ == "__main__":
    main()
