#!/usr/bin/python3
"""Checks the rank statistics (src/statistics: mann_whitney.h, hodges_lehmann.h, holm.h,
kruskal_wallis.h, distributions.h) against implementations that share no code with them: scipy's
mannwhitneyu and kruskal, statsmodels' multipletests(method='holm'), and exact integer arithmetic in
this script. Builds a table of cases, runs the driver on them (one JSON line in,
one out), and fails with one message per mismatch.

  /usr/bin/python3 tests/oracle/rank_statistics_match_scipy.py build/native/tests/rank_statistics_oracle

Figures agree to 1e-9 relative, or absolutely where they are near zero; interval ends are order
statistics of the computed differences and must be the very same doubles.

What is matched, as Debian 12 ships them (scipy 1.10.1, statsmodels 0.13.5); check_scipy_assumptions
tries each point on the installed scipy first, so another version fails loudly rather than quietly:
- mannwhitneyu(x, y, method=M, use_continuity=True, alternative='two-sided'): the statistic is U1, x's;
  the p is 2 sf(max(U1, U2)) clipped to 1, from the exact null distribution (which ignores ties) or
  the normal approximation with continuity 0.5 and the tie-corrected variance. With every value tied
  the approximation gives 1. scipy's own 'auto' rule (exact only when a side has at most 8 values and
  nothing ties) is not ours, so M is always named: the method the driver reports, and that choice is
  checked against our rule separately.
- kruskal returns NaN when a group is empty and raises on fewer than two groups or when every value
  ties. Ours leaves empty groups out and gives H = 0, p = 1 when fewer than two groups remain or all
  values tie, so scipy gets the non-empty groups and the degenerate cases are checked against that.
  scipy computes H as 12 / (N (N + 1)) sum R^2 / n - 3 (N + 1), which cancels when H is near 0, so H is
  compared with an absolute allowance of 1e-12 (N + 1) as well, and our p is compared with scipy's
  chi2.sf at our own H (and with kruskal's p wherever H is not tiny).
- multipletests(p, method='holm')[1]: sorted p times count, count - 1, ..., running maximum, capped at 1.
- fisher_exact([[after, afterTotal - after], [before, beforeTotal - before]], alternative='greater'): the
  suspects' test, the hypergeometric upper tail; p-values agree to 1e-9 relative (each term of ours
  from log-gamma, scipy's from its own hypergeom.sf). Where a side has no trials scipy answers 1 too.
"""
import json
import math
import subprocess
import sys
from fractions import Fraction

import numpy as np
import scipy
import statsmodels
from scipy import stats
from statsmodels.stats.multitest import multipletests

LARGEST_EXACT_SIDE = 50   # the documented rule: exact when neither side is larger and nothing ties
REJECTION_TOLERANCE = 1e-9  # the documented Rejects(): p < alpha (1 - 1e-9)
RELATIVE = 1e-9
FULL_SCAN_GAPS = 6000     # beyond this many gaps, scipy is asked at a sample of them (see check_interval)
WINDOW = 200
STRIDE = 499

failures = []


def fail(case, message):
    failures.append(f"{case['name']}: {message}")


def close(a, b, absolute=1e-300):
    return a == b or abs(a - b) <= RELATIVE * max(abs(a), abs(b)) + absolute


def rejects(p, alpha):
    return p < alpha * (1 - REJECTION_TOLERANCE)


def as_float(value):
    return float(value) if isinstance(value, str) else value  # "-inf" and "inf" come as strings


# ---------------------------------------------------------------------------------------------------
# Independent pieces in exact arithmetic.

def null_counts(m, n):
    """How many of the C(m + n, m) arrangements give U = 0 .. m n: the coefficients of the Gaussian
    binomial prod_{i=1..m} (1 - q^(n+i)) / (1 - q^i), in Python's exact integers."""
    poly = [1]
    for i in range(1, m + 1):
        grown = poly + [0] * (n + i)
        for k, c in enumerate(poly):
            grown[k + n + i] -= c
        for k in range(i, len(grown)):  # dividing by 1 - q^i: times 1 + q^i + q^2i + ...
            grown[k] += grown[k - i]
        poly = grown[:i * n + 1]
    assert sum(poly) == math.comb(m + n, m) and poly == poly[::-1]
    return poly


def exact_achieved_confidence(m, n, alpha):
    """1 - P(the exact two-sided test rejects) under the null, from exact counts."""
    counts = null_counts(m, n)
    total = math.comb(m + n, m)
    below = 0
    rejected = 0
    cumulative = []
    for c in counts:
        below += c
        cumulative.append(below)
    for u, c in enumerate(counts):
        lower = cumulative[u]
        upper = total - (cumulative[u - 1] if u > 0 else 0)
        p = min(Fraction(1), Fraction(2 * min(lower, upper), total))
        if rejects(float(p), alpha):
            rejected += c
    return 1 - rejected / total


# ---------------------------------------------------------------------------------------------------
# The cases.

def pair(name, x, y, confidence=0.95):
    return {"name": name, "x": [float(v) for v in x], "y": [float(v) for v in y], "confidence": confidence}


def pair_cases():
    rng = np.random.default_rng(20240611)
    log_normal = lambda count, shift=0.0: np.log(rng.lognormal(math.log(1e-3), 0.1, count)) + shift
    same = rng.normal(size=10)
    cases = [
        pair("ages 5 vs 4", [19, 22, 16, 29, 24], [20, 11, 17, 12]),
        pair("4 vs 4 apart", [5, 6, 7, 8], [1, 2, 3, 4]),
        pair("4 vs 4 interleaved", [1, 3, 5, 7], [2, 4, 6, 8]),
        pair("4 vs 4 apart at 90 %", [1, 2, 3, 4], [5, 6, 7, 8], 0.90),
        pair("1 vs 39 at 95 %", [20.5], range(39)),
        pair("1 vs 39 at 90 %", [20.5], range(39), 0.90),
        pair("39 vs 1 at 90 %", np.arange(39) * 0.1, [1.05], 0.90),
        pair("1 vs 1", [1.0], [2.0]),
        pair("all values equal", [2, 2, 2], [2, 2]),
        pair("identical sides", same, same),
        pair("ties within and across", [1, 2, 2, 3], [2, 3, 3, 4]),
        pair("ties only across the sides", [1, 2, 4], [2, 5, 6]),
        pair("every difference tied", [0] * 5, [1] * 5),
        pair("integer levels 12 vs 17", rng.integers(0, 5, 12), rng.integers(1, 6, 17)),
        pair("unequal sizes 7 vs 23", rng.normal(size=7), rng.normal(0.5, 1.0, 23)),
        pair("10 vs 10 log-normal, 30 % slower", log_normal(10), log_normal(10, math.log(1.3))),
        pair("10 vs 10 log-normal, 30 % slower, 99 %", log_normal(10), log_normal(10, math.log(1.3)), 0.99),
        pair("50 vs 50, the largest exact", rng.normal(size=50), rng.normal(0.3, 1.0, 50)),
        pair("51 vs 50", rng.normal(size=51), rng.normal(0.3, 1.0, 50)),
        pair("50 vs 50 with one value shared", [0.5] + list(rng.normal(size=49)), [0.5] + list(rng.normal(size=49))),
        pair("timer-quantised 40 vs 40", np.round(log_normal(40), 2), np.round(log_normal(40, 0.02), 2)),
        pair("300 vs 500 log-normal, 5 % slower", log_normal(300), log_normal(500, math.log(1.05))),
        pair("1000 vs 1000 log-normal, the largest use", log_normal(1000), log_normal(1000, math.log(1.01))),
        pair("1000 vs 1000 heavy ties", np.round(log_normal(1000), 1), np.round(log_normal(1000, 0.05), 1)),
        pair("empty x", [], [1, 2]),
        pair("empty y", [1], []),
        pair("both empty", [], []),
    ]
    # Seeded random cases across the exact bound, with the kinds of ties timing data has.
    for seed in range(120):
        rng = np.random.default_rng(seed)
        size_range = [(1, 8), (2, 30), (30, 60)][seed % 3]
        m, n = (int(v) for v in rng.integers(size_range[0], size_range[1] + 1, 2))
        kind = seed // 3 % 5
        shift = float(rng.choice([0.0, 0.1, 0.5, 2.0]))
        if kind == 0:
            x, y = rng.normal(size=m), rng.normal(shift, 1.0, n)
        elif kind == 1:
            x, y = log_normal(m), log_normal(n, shift * 0.1)
        elif kind == 2:
            x, y = np.round(rng.normal(size=m) * 2), np.round(rng.normal(shift, 1.0, n) * 2)
        elif kind == 3:
            x, y = rng.integers(0, 3, m), rng.integers(0, 3, n) + (shift > 0.3)
        else:
            x, y = np.round(rng.exponential(1.0, m), 1), np.round(rng.exponential(1.0 + shift, n), 1)
        confidence = [0.95, 0.95, 0.9, 0.99][seed % 4]
        cases.append(pair(f"random {seed} ({m} vs {n}, kind {kind}, {confidence})", x, y, confidence))
    return cases


def group_cases(pairs):
    cases = []
    for case in pairs:
        if case["x"] and case["y"]:
            cases.append({"name": "groups of " + case["name"], "groups": [case["x"], case["y"]]})
    rng = np.random.default_rng(7)
    for seed in range(60):
        count = int(rng.integers(3, 7))
        groups = []
        for g in range(count):
            size = int(rng.integers(1, 31))
            values = rng.normal(0.2 * g * (seed % 2), 1.0, size)
            groups.append(list(np.round(values, 1) if seed % 3 == 0 else values))
        if seed % 5 == 0:
            groups.insert(int(rng.integers(0, count + 1)), [])
        cases.append({"name": f"random groups {seed}", "groups": groups})
    cases += [
        {"name": "no groups", "groups": []},
        {"name": "one group", "groups": [[1.0, 2.0, 3.0]]},
        {"name": "one group and an empty one", "groups": [[1.0, 2.0], []]},
        {"name": "every value tied", "groups": [[4.0, 4.0], [4.0], [4.0, 4.0, 4.0]]},
        {"name": "one value a group", "groups": [[1.0], [2.0], [3.0]]},
    ]
    return cases


def holm_cases():
    rng = np.random.default_rng(3)
    cases = [{"name": "holm empty", "holm": []}, {"name": "holm 14 metrics", "holm": [
        0.001, 0.2, 0.03, 0.04, 0.5, 0.0001, 0.9, 0.01, 0.02, 0.6, 0.07, 1.0, 0.0, 0.03]}]
    for seed in range(80):
        count = int(rng.integers(1, 21))
        p = rng.uniform(0, [0.02, 0.2, 1.0][seed % 3], count)
        if seed % 4 == 0:
            p = np.round(p, 2)  # ties
        cases.append({"name": f"holm random {seed}", "holm": [float(v) for v in p]})
    return cases


def size_cases():
    cases = []
    for n in list(range(0, 13)) + [39, 50, 300, 1000]:
        for m in list(range(0, 13)) + [39, 50, 500, 1000]:
            cases.append({"name": f"smallest p {n} and {m}", "smallestTwoSidedP": [n, m]})
    for alpha in ["0.05", "0.01", "0.1", "0.001", "0.2"]:
        for comparisons in [1, 2, 3, 5, 10, 14, 100, 1000]:
            cases.append({"name": f"count per side at {alpha} for {comparisons}", "alpha": alpha,
                          "countPerSideToReach": [float(alpha), comparisons]})
    return cases


# ---------------------------------------------------------------------------------------------------
# The checks.

def expected_method(case, within_only):
    x, y = case["x"], case["y"]
    if not x or not y:
        return "untested"
    if max(len(x), len(y)) > LARGEST_EXACT_SIDE:
        return "asymptotic"
    if within_only:
        tied = len(set(x)) < len(x) or len(set(y)) < len(y)
    else:
        tied = len(set(x + y)) < len(x) + len(y)
    return "asymptotic" if tied else "exact"


def scipy_p_at_shifts(x, y, shifts, method):
    """scipy's two-sided p of (x, y - d) for each shift d, many shifts a call (rows of a 2-D array)."""
    rows = max(1, 1_000_000 // (len(x) + len(y)))
    found = []
    for start in range(0, len(shifts), rows):
        chunk = shifts[start:start + rows]
        result = stats.mannwhitneyu(np.broadcast_to(x, (len(chunk), len(x))), y[None, :] - chunk[:, None],
                                    axis=1, method=method)
        found.append(np.atleast_1d(result.pvalue))
    return np.concatenate(found)


scanned_gaps = 0


def check_interval(case, shift, alpha):
    """Inverts scipy's test: the shifts it does not reject, evaluated between neighbouring distinct
    differences and beyond both ends.

    Differences equal in exact arithmetic can come out an ulp or two apart (0.9 - 0.1 and 1.3 - 0.5),
    and between such twins scipy's y - d rounds into ties with x that no real shift has. So values
    closer than 1e-12 of the data's magnitude count as one difference (a cluster), gaps lie only
    between clusters, and an end matches when it falls in the right cluster: within 1e-12 relative,
    well inside the 1e-9 the other figures are held to. Gap t (0 .. G) lies between clusters t - 1
    and t."""
    global scanned_gaps
    x, y = np.array(case["x"]), np.array(case["y"])
    method = shift["method"]
    low, high = as_float(shift["low"]), as_float(shift["high"])
    values = np.unique(np.subtract.outer(y, x))
    tolerance = 1e-12 * float(np.max(np.abs(np.concatenate([x, y]))))
    starts = np.r_[0, np.nonzero(np.diff(values) > tolerance)[0] + 1]
    cluster_low = values[starts]
    cluster_high = values[np.r_[starts[1:] - 1, len(values) - 1]]
    clusters = len(starts)
    gaps = clusters + 1

    def cluster_of(value):
        """The cluster holding a claimed end, or None."""
        t = int(np.searchsorted(cluster_high, value - tolerance))
        return t if t < clusters and cluster_low[t] - tolerance <= value <= cluster_high[t] + tolerance else None

    def shift_in_gap(t):
        left = cluster_high[t - 1] if t > 0 else cluster_low[0] - 1.0
        right = cluster_low[t] if t < clusters else cluster_high[-1] + 1.0
        return (left + right) / 2

    # The gaps the claimed interval accepts: from the one after low's cluster to the one before high's.
    first = 0 if low == -math.inf else cluster_of(low)
    last = gaps - 1 if high == math.inf else cluster_of(high)
    if first is None or last is None:
        fail(case, f"interval [{low!r}, {high!r}]: an end is not a pairwise difference")
        return
    first += 0 if low == -math.inf else 1

    if gaps <= FULL_SCAN_GAPS:
        chosen = np.arange(gaps)
    else:
        # Too many gaps to ask scipy about each (a minute at 300 against 500): every gap within
        # WINDOW of each claimed end, where the verdict must turn, and every STRIDE-th gap elsewhere.
        chosen = np.unique(np.concatenate(
            [np.arange(max(0, e - WINDOW), min(gaps, e + WINDOW + 1)) for e in (first, last)] +
            [np.arange(0, gaps, STRIDE), [gaps - 1]]))
    scanned_gaps += len(chosen)
    accepted = ~rejects_array(scipy_p_at_shifts(x, y, np.array([shift_in_gap(t) for t in chosen]), method),
                              alpha)

    if gaps <= FULL_SCAN_GAPS:
        # Every gap: the interval is [left difference of the first accepted gap, right difference of
        # the last], and the accepted gaps must be one run.
        where = np.nonzero(accepted)[0]
        if len(where) == 0:
            check_point_interval(case, shift, low, high, first, last)
            return
        if len(where) != where[-1] - where[0] + 1:
            fail(case, "the shifts scipy does not reject are not one interval")
        if (first, last) != (where[0], where[-1]):
            describe = lambda t, side: (f"{cluster_high[t - 1]!r}" if t > 0 else "-inf") if side == 0 else \
                (f"{cluster_low[t]!r}" if t < clusters else "inf")
            fail(case, f"interval [{low!r}, {high!r}], scipy's inverted test gives "
                       f"[{describe(where[0], 0)}, {describe(where[-1], 1)}] ({method})")
        return
    wrong = chosen[((chosen >= first) & (chosen <= last)) != accepted]
    if len(wrong):
        fail(case, f"interval [{low!r}, {high!r}] disagrees with scipy's test at {len(wrong)} of "
                   f"{len(chosen)} sampled gaps, first at gap {wrong[0]} of {gaps} ({method})")


def check_point_interval(case, shift, low, high, first, last):
    """scipy rejects every shift between differences: the counts the test accepts all fall within one
    run of equal differences. The order statistics then give that one difference, which is the
    estimate too. (At that shift the ties across the samples change the test, and it may reject it as
    well: with data on a coarse grid no shift may make the samples alike. The header says so.)"""
    if first != last + 1 or not close(low, high, 1e-12 * abs(low)) or not close(shift["estimate"], low, 1e-12):
        fail(case, f"no gap is accepted by scipy, yet the interval is [{low!r}, {high!r}] around "
                   f"{shift['estimate']!r}")


def rejects_array(p, alpha):
    return p < alpha * (1 - REJECTION_TOLERANCE)


def check_pair(case, answer):
    test, shift = answer["mannWhitney"], answer["shift"]
    x, y = case["x"], case["y"]
    for figure, method, within_only in (("test", test["method"], False), ("interval", shift["method"], True)):
        if method != expected_method(case, within_only):
            fail(case, f"the {figure} used the {method} method, the rule says {expected_method(case, within_only)}")
    if not x or not y:  # scipy refuses empty samples: the documented convention
        if (test["u"], test["p"]) != (0, 1) or (shift["estimate"], shift["low"], shift["high"],
                                                shift["achievedConfidence"]) != (0, "-inf", "inf", 1):
            fail(case, f"an empty side should give U 0, p 1 and an unbounded interval: {answer}")
        return
    reference = stats.mannwhitneyu(x, y, method=test["method"])
    if not close(test["u"], float(reference.statistic)):
        fail(case, f"U {test['u']!r}, scipy {reference.statistic!r}")
    if not close(test["p"], float(reference.pvalue)):
        fail(case, f"p {test['p']!r}, scipy {reference.pvalue!r} ({test['method']})")

    median = float(np.median(np.subtract.outer(np.array(y), np.array(x))))
    if not close(shift["estimate"], median, 1e-12):
        fail(case, f"estimate {shift['estimate']!r}, median of the differences {median!r}")
    alpha = 1 - case["confidence"]
    check_interval(case, shift, alpha)
    if shift["method"] == "exact":
        achieved = exact_achieved_confidence(len(x), len(y), alpha)
        if not close(shift["achievedConfidence"], achieved) or achieved < case["confidence"]:
            fail(case, f"achieved confidence {shift['achievedConfidence']!r}, exact counts give {achieved!r}")
    elif shift["achievedConfidence"] != case["confidence"]:
        fail(case, f"achieved confidence {shift['achievedConfidence']!r} for the nominal {case['confidence']}")


def check_groups(case, answer):
    result = answer["kruskalWallis"]
    groups = [g for g in case["groups"] if g]
    if result["groups"] != len(groups):
        fail(case, f"{result['groups']} groups compared, {len(groups)} are not empty")
    if len(groups) < 2 or len({v for g in groups for v in g}) == 1:
        if (result["h"], result["p"]) != (0, 1):
            fail(case, f"no evidence should give H 0 and p 1: {result}")
        return
    reference = stats.kruskal(*groups)
    total = sum(len(g) for g in groups)
    if not close(result["h"], float(reference.statistic), 1e-12 * (total + 1)):
        fail(case, f"H {result['h']!r}, scipy {reference.statistic!r}")
    chi2 = float(stats.chi2.sf(result["h"], len(groups) - 1))
    if not close(result["p"], chi2, 1e-15):
        fail(case, f"p {result['p']!r}, scipy's chi2.sf at that H {chi2!r}")
    if result["h"] > 1e-4 and not close(result["p"], float(reference.pvalue), 1e-15):
        fail(case, f"p {result['p']!r}, scipy {reference.pvalue!r}")


def check_holm(case, answer):
    p = case["holm"]
    if not p:
        if answer["holm"] != []:
            fail(case, f"nothing in, {answer['holm']} out")
        return
    reference = multipletests(p, method="holm")[1]
    for index, (got, want) in enumerate(zip(answer["holm"], reference)):
        if not close(got, float(want), 1e-15):
            fail(case, f"adjusted p {index} is {got!r}, statsmodels {want!r}")


def check_sizes(case, answer):
    if "smallestTwoSidedP" in case:
        n, m = case["smallestTwoSidedP"]
        want = float(min(Fraction(1), Fraction(2, math.comb(n + m, n))))
        got = answer["smallestTwoSidedP"]
        if not close(got, want, 1e-300):
            fail(case, f"{got!r}, 2 / C({n + m}, {n}) is {want!r}")
        if 1 <= n <= 12 and 1 <= m <= 12:  # the p of two samples wholly apart, by scipy's exact test
            apart = float(stats.mannwhitneyu(range(n), range(n, n + m), method="exact").pvalue)
            if not close(got, apart):
                fail(case, f"{got!r}, scipy's exact p of {n} against {m} wholly apart is {apart!r}")
    else:
        alpha, comparisons = Fraction(case["alpha"]), case["countPerSideToReach"][1]
        n = 1
        while not Fraction(2 * comparisons, math.comb(2 * n, n)) < alpha:
            n += 1
        if answer["countPerSideToReach"] != n:
            fail(case, f"{answer['countPerSideToReach']}, exact fractions give {n}")


def fisher_cases():
    """The suspects' test at the sizes comparisons meet: a few cycles to a few thousand a side, rises
    from one cycle to all, none, and shares that fell."""
    rng = np.random.default_rng(37)
    cases = [{"name": f"fisher {c}", "fisherGreater": list(c)} for c in [
        (1, 32, 0, 32), (24, 30, 0, 30), (8, 10, 0, 10), (4, 10, 0, 10), (0, 10, 0, 10), (10, 10, 10, 10),
        (3, 10, 7, 10), (5, 5, 0, 1), (1, 1, 0, 1), (500, 2000, 400, 2000), (2, 3000, 0, 3000),
        (2999, 3000, 2990, 3000), (5, 7, 0, 0), (0, 0, 3, 9)]]
    for _ in range(200):
        n1, n0 = (int(v) for v in rng.integers(1, 400, 2))
        cases.append({"name": "fisher random", "fisherGreater": [int(rng.integers(0, n1 + 1)), n1,
                                                                   int(rng.integers(0, n0 + 1)), n0]})
    return cases


def check_fisher(case, answer):
    after, after_total, before, before_total = case["fisherGreater"]
    if after_total == 0 or before_total == 0:
        want = 1.0  # scipy: a table with an empty row has p 1
    else:
        want = stats.fisher_exact([[after, after_total - after], [before, before_total - before]],
                                  alternative="greater").pvalue
    got = answer["fisherGreater"]
    if not close(got, want):
        fail(case, f"Fisher's one-sided p {got!r}, scipy {want!r}")


def check_scipy_assumptions():
    """The scipy and statsmodels behaviour the checks rely on (see the top of this file)."""
    problems = []
    apart = stats.mannwhitneyu([5, 6, 7, 8], [1, 2, 3, 4], method="exact")
    if apart.statistic != 16 or not close(apart.pvalue, 2 / 70):
        problems.append(f"exact test of 4 against 4 wholly apart: {apart}, expected U1 16 and p 2/70")
    tied = stats.mannwhitneyu([1, 2, 2, 3], [2, 3, 3, 4], method="asymptotic")
    sigma = math.sqrt(16 / 12 * (9 - 48 / 56))
    if tied.statistic != 3 or not close(tied.pvalue, math.erfc((13 - 8 - 0.5) / sigma / math.sqrt(2))):
        problems.append(f"asymptotic test with ties: {tied}, expected continuity 0.5 and tie-corrected variance")
    flat = stats.mannwhitneyu([2, 2, 2], [2, 2], method="asymptotic")
    if flat.pvalue != 1:
        problems.append(f"asymptotic test with every value tied: {flat}, expected p 1")
    if not math.isnan(stats.kruskal([], [1.0, 2.0]).statistic):
        problems.append("kruskal with an empty group no longer gives NaN")
    try:
        stats.kruskal([1.0, 1.0], [1.0])
        problems.append("kruskal with every value tied no longer raises")
    except ValueError:
        pass
    holm = multipletests([0.01, 0.04, 0.03], method="holm")[1]
    if not np.allclose(holm, [0.03, 0.06, 0.06], rtol=1e-15, atol=0):
        problems.append(f"multipletests holm of 0.01 0.04 0.03 gives {holm}, expected 0.03 0.06 0.06")
    for problem in problems:
        print(f"scipy {scipy.__version__} / statsmodels {statsmodels.__version__} differ from what this "
              f"oracle was written against (scipy 1.10.1, statsmodels 0.13.5): {problem}", file=sys.stderr)
    return not problems


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} path/to/rank_statistics_oracle")
    if not check_scipy_assumptions():
        return 1
    pairs = pair_cases()
    cases = pairs + group_cases(pairs) + holm_cases() + size_cases() + fisher_cases()
    questions = "".join(json.dumps({k: v for k, v in case.items() if k not in ("name", "alpha")}) + "\n"
                        for case in cases)
    driver = subprocess.run([sys.argv[1]], input=questions, capture_output=True, text=True)
    if driver.returncode != 0:
        print(driver.stderr, file=sys.stderr)
        sys.exit(f"the driver failed with status {driver.returncode}")
    answers = [json.loads(line) for line in driver.stdout.splitlines()]
    if len(answers) != len(cases):
        sys.exit(f"{len(cases)} cases sent, {len(answers)} answers")

    methods = {}
    for case, answer in zip(cases, answers):
        if "x" in case:
            check_pair(case, answer)
            key = (answer["mannWhitney"]["method"], answer["shift"]["method"])
            methods[key] = methods.get(key, 0) + 1
        elif "groups" in case:
            check_groups(case, answer)
        elif "holm" in case:
            check_holm(case, answer)
        elif "fisherGreater" in case:
            check_fisher(case, answer)
        else:
            check_sizes(case, answer)

    print(f"scipy {scipy.__version__}, statsmodels {statsmodels.__version__}, numpy {np.__version__}")
    print(f"{len(pairs)} pairs of samples (test method, interval method: count): "
          + ", ".join(f"{t}, {i}: {c}" for (t, i), c in sorted(methods.items()))
          + f"; scipy asked at {scanned_gaps} shifts to invert its test")
    print(f"{len(cases) - len(pairs)} further cases: Kruskal-Wallis, Holm, smallest p, count per side and "
          "Fisher's one-sided test")
    if failures:
        for message in failures[:40]:
            print("MISMATCH " + message)
        print(f"{len(failures)} mismatches" + (" (first 40 shown)" if len(failures) > 40 else ""))
        return 1
    print("every figure matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
