#include "statistics/distributions.h"

#include <algorithm>
#include <cmath>
#include <limits>

// --- The rank statistics' p-values: the normal tail and chi-square's survival.

double NormalTwoSidedP(double z) { return std::erfc(z / std::sqrt(2.0)); }

double ChiSquareSurvival(double x, double degreesOfFreedom) {
  if (!(x > 0.0)) return 1.0;
  const double a = degreesOfFreedom / 2.0;
  const double halfX = x / 2.0;
  const double logPrefactor = a * std::log(halfX) - halfX - std::lgamma(a);
  constexpr double kSmallestStep = 1e-16;
  constexpr int kMaximumSteps = 10000;
  if (halfX < a + 1.0) {
    // The series of the lower part P(a, x) converges fast here, and Q = 1 - P stays away from 0.
    double term = 1.0 / a;
    double sum = term;
    for (int step = 1; step < kMaximumSteps; ++step) {
      term *= halfX / (a + static_cast<double>(step));
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kSmallestStep) break;
    }
    return std::max(0.0, 1.0 - sum * std::exp(logPrefactor));
  }
  // Q(a, x) directly by its continued fraction (modified Lentz), accurate far into the tail.
  constexpr double kTiny = 1e-300;
  double b = halfX + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double fraction = d;
  for (int step = 1; step < kMaximumSteps; ++step) {
    const double an = -static_cast<double>(step) * (static_cast<double>(step) - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double factor = d * c;
    fraction *= factor;
    if (std::fabs(factor - 1.0) < kSmallestStep) break;
  }
  return std::exp(logPrefactor) * fraction;
}

// --- (end of the rank statistics' p-values)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kHalfLogTwoPi = 0.918938533204672741780329736406;
// Far more terms than the fraction needs: it converges in O(sqrt(max(a, b))) terms on its side of the
// switch (some 2,000 at a million degrees of freedom).
constexpr int kMostFractionTerms = 1000000;
// A term changes the fraction by less than this: far below a double's rounding, which the
// double-double fraction can resolve.
constexpr double kFractionTolerance = 1e-20;

// lgamma(x) - ((x - 1/2) ln x - x + ln(2 pi) / 2): Stirling's series from 10 on, where its first
// seven terms are exact to rounding; below, from lgamma, whose values are small there.
double StirlingCorrection(double x) {
  if (x >= 10.0) {
    const double inverse = 1.0 / x;
    const double square = inverse * inverse;
    return inverse *
           (1.0 / 12.0 -
            square *
                (1.0 / 360.0 -
                 square * (1.0 / 1260.0 -
                           square * (1.0 / 1680.0 - square * (1.0 / 1188.0 - square * (691.0 / 360360.0 -
                                                                                       square / 156.0))))));
  }
  return std::lgamma(x) - ((x - 0.5) * std::log(x) - x + kHalfLogTwoPi);
}

// A point of the beta integral: x, y = 1 - x, their logarithms, and x / x0 - 1 and y / y0 - 1 about
// x0 = a / (a + b), each formed by the caller from its own inputs without a cancelling subtraction.
struct BetaPoint {
  double X = 0;
  double Y = 1;
  double LogX = -kInfinity;
  double LogY = 0;
  double XRatioMinusOne = -1;
  double YRatioMinusOne = 0;
};

BetaPoint Swapped(const BetaPoint& point) {
  return {point.Y, point.X, point.LogY, point.LogX, point.YRatioMinusOne, point.XRatioMinusOne};
}

// ln(value / centre), from value / centre - 1 where that is small (log1p keeps it exact), else from
// the logarithms.
double LogRatio(double ratioMinusOne, double logValue, double logCentre) {
  return std::abs(ratioMinusOne) <= 0.5 ? std::log1p(ratioMinusOne) : logValue - logCentre;
}

// ln(x^a y^b / B(a, b)). With Stirling's formula for the three gamma functions of B, the large terms
// (a - 1/2) ln a and the like cancel against a ln x and b ln y exactly in the algebra, leaving
//   a ln(x / x0) + b ln(y / y0) + ln(a b / c) / 2 - ln(2 pi) / 2 - S(a) - S(b) + S(c),  c = a + b,
// with S the Stirling correction: no term larger than the answer needs to cancel.
double LogFrontFactor(double a, double b, const BetaPoint& point) {
  const double c = a + b;
  const double logA = std::log(a);
  const double logB = std::log(b);
  const double logC = std::log(c);
  // ln x0 = -ln(1 + b / a), ln y0 = -ln(1 + a / b): exact, where ln a - ln c would cancel.
  const double logXRatio = LogRatio(point.XRatioMinusOne, point.LogX, -std::log1p(b / a));
  const double logYRatio = LogRatio(point.YRatioMinusOne, point.LogY, -std::log1p(a / b));
  return a * logXRatio + b * logYRatio + 0.5 * (logA + logB - logC) - kHalfLogTwoPi - StirlingCorrection(a) -
         StirlingCorrection(b) + StirlingCorrection(c);
}

// Double-double numbers (a value and its rounding error, some 32 digits), by Dekker's exact product
// and Knuth's exact sum: plain arithmetic, so both builds compute the very same bits.
struct Wide {
  double High = 0;
  double Low = 0;
};

Wide ExactSum(double a, double b) {
  const double sum = a + b;
  const double part = sum - a;
  return {sum, (a - (sum - part)) + (b - part)};
}

Wide Normalized(double high, double low) {
  const double sum = high + low;
  return {sum, low - (sum - high)};
}

Wide ExactProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double product = a * b;
  const double aScaled = kSplitter * a;
  const double aHigh = aScaled - (aScaled - a);
  const double aLow = a - aHigh;
  const double bScaled = kSplitter * b;
  const double bHigh = bScaled - (bScaled - b);
  const double bLow = b - bHigh;
  return {product, ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

Wide operator+(Wide a, Wide b) {
  const Wide sum = ExactSum(a.High, b.High);
  return Normalized(sum.High, sum.Low + a.Low + b.Low);
}

Wide operator-(Wide a) { return {-a.High, -a.Low}; }

Wide operator*(Wide a, Wide b) {
  const Wide product = ExactProduct(a.High, b.High);
  return Normalized(product.High, product.Low + (a.High * b.Low + a.Low * b.High));
}

Wide operator/(Wide a, Wide b) {
  const double first = a.High / b.High;
  const Wide rest = a + -(b * Wide{first, 0.0});
  const double second = rest.High / b.High;
  const Wide last = rest + -(b * Wide{second, 0.0});
  return Normalized(first, second) + Wide{last.High / b.High, 0.0};
}

Wide AsWide(double value) { return {value, 0.0}; }

// The continued fraction of I_x(a, b) a / (x^a y^b / B(a, b)), by the modified Lentz method. Where
// x is near 1 and a large (a t test on many degrees of freedom), its partial denominators 1 + d T
// cancel to about 1 / a of their terms, and in plain doubles the fraction would lose that factor in
// relative precision (5e-13 at 10,000 degrees of freedom): so it runs in double-double, and takes x
// as 1 - y there, y being the exact one of the two.
double BetaContinuedFraction(double a, double b, double x, double y) {
  constexpr double kTiny = 1e-100;
  const auto guard = [](Wide value) { return std::abs(value.High) < kTiny ? AsWide(kTiny) : value; };
  const Wide one = AsWide(1.0);
  const Wide wideA = AsWide(a);
  const Wide sum = ExactSum(a, b);
  const Wide wideX = x > 0.5 ? ExactSum(1.0, -y) : AsWide(x);
  Wide c = one;
  Wide d = one / guard(one + -(sum * wideX / (wideA + one)));
  Wide fraction = d;
  for (int m = 1; m <= kMostFractionTerms; ++m) {
    const Wide step = AsWide(static_cast<double>(m));
    const Wide twice = AsWide(2.0 * static_cast<double>(m));
    const Wide even = step * (AsWide(b) + -step) * wideX / ((wideA + AsWide(-1.0) + twice) * (wideA + twice));
    d = one / guard(one + even * d);
    c = guard(one + even / c);
    fraction = fraction * d * c;
    const Wide odd = -((wideA + step) * (sum + step) * wideX / ((wideA + twice) * (wideA + one + twice)));
    d = one / guard(one + odd * d);
    c = guard(one + odd / c);
    const Wide change = d * c;
    fraction = fraction * change;
    if (std::abs((change.High - 1.0) + change.Low) <= kFractionTolerance) break;
  }
  return fraction.High + fraction.Low;
}

double IncompleteBetaAt(double a, double b, const BetaPoint& point) {
  if (point.X < (a + 1.0) / (a + b + 2.0)) {
    return std::exp(LogFrontFactor(a, b, point)) * BetaContinuedFraction(a, b, point.X, point.Y) / a;
  }
  return 1.0 -
         std::exp(LogFrontFactor(b, a, Swapped(point))) * BetaContinuedFraction(b, a, point.Y, point.X) / b;
}

// The point x = d2 / (d2 + d1 f) of the F distribution's tail, from u = d2 / (d1 f) (and its
// logarithm, which the caller forms without overflow), w = 1 - 1 / f and d2 / d1:
//   x / x0 - 1 = -w / (1 + u),  y / y0 - 1 = (d2 / d1) w / (1 + u).
BetaPoint FTailPoint(double u, double logU, double w, double d2OverD1) {
  BetaPoint point;
  if (u <= 1.0) {
    point.X = u / (1.0 + u);
    point.Y = 1.0 / (1.0 + u);
    point.LogX = logU - std::log1p(u);
    point.LogY = -std::log1p(u);
  } else {
    const double v = 1.0 / u;
    point.X = 1.0 / (1.0 + v);
    point.Y = v / (1.0 + v);
    point.LogX = -std::log1p(v);
    point.LogY = -logU - std::log1p(v);
  }
  point.XRatioMinusOne = -w / (1.0 + u);
  point.YRatioMinusOne = d2OverD1 * w / (1.0 + u);
  return point;
}

bool PositiveDegrees(double df) { return df > 0.0 && !std::isnan(df); }

// The t density, for Newton's steps (its precision sets only their speed, not the root).
double StudentTDensity(double t, double df) {
  const double logBeta = std::lgamma(df / 2.0) + std::lgamma(0.5) - std::lgamma((df + 1.0) / 2.0);
  return std::exp(-(df + 1.0) / 2.0 * std::log1p(t * t / df) - 0.5 * std::log(df) - logBeta);
}

}  // namespace

double RegularizedIncompleteBeta(double x, double a, double b) {
  if (std::isnan(x) || !PositiveDegrees(a) || !PositiveDegrees(b)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  BetaPoint point;
  point.X = x;
  point.Y = 1.0 - x;
  point.LogX = std::log(x);
  point.LogY = std::log1p(-x);
  point.XRatioMinusOne = (x * b - point.Y * a) / a;
  point.YRatioMinusOne = (point.Y * a - x * b) / b;
  return IncompleteBetaAt(a, b, point);
}

double FSurvival(double f, double d1, double d2) {
  if (std::isnan(f) || !PositiveDegrees(d1) || !PositiveDegrees(d2)) return kNaN;
  if (f <= 0.0) return 1.0;
  if (f == kInfinity) return 0.0;
  const double ratio = d2 / d1;
  const double u = ratio / f;
  const double logU = std::log(d2) - std::log(d1) - std::log(f);
  const double w = (f - 1.0) / f;
  return IncompleteBetaAt(d2 / 2.0, d1 / 2.0, FTailPoint(u, logU, w, ratio));
}

double StudentTTwoSidedP(double t, double df) {
  if (std::isnan(t) || !PositiveDegrees(df)) return kNaN;
  const double size = std::abs(t);
  if (size == 0.0) return 1.0;
  if (size == kInfinity) return 0.0;
  // t^2 as F on 1 and df degrees of freedom, with u = df / t^2 and w = (t - 1)(t + 1) / t^2 formed
  // from t itself: exact near t = 1, and no overflow for any finite t.
  const double inverse = 1.0 / size;
  const double root = std::sqrt(df) * inverse;
  const double u = root * root;
  const double logU = std::log(df) - 2.0 * std::log(size);
  const double w = (1.0 - inverse) * (1.0 + inverse);
  return IncompleteBetaAt(df / 2.0, 0.5, FTailPoint(u, logU, w, df));
}

double StudentTCdf(double t, double df) {
  const double p = StudentTTwoSidedP(t, df);
  return t >= 0.0 ? 1.0 - p / 2.0 : p / 2.0;
}

double StudentTUpperTail(double t, double df) {
  const double p = StudentTTwoSidedP(t, df);
  return t >= 0.0 ? p / 2.0 : 1.0 - p / 2.0;
}

double StudentTUpperQuantile(double upperTail, double df) {
  if (std::isnan(upperTail) || !PositiveDegrees(df)) return kNaN;
  if (upperTail <= 0.0) return kInfinity;
  if (upperTail >= 1.0) return -kInfinity;
  if (upperTail == 0.5) return 0.0;
  if (upperTail > 0.5) return -StudentTUpperQuantile(1.0 - upperTail, df);  // 1 - tail is exact here

  // A bracket [low, high] with P(T > low) > tail >= P(T > high), by doubling.
  double low = 0.0;
  double high = 1.0;
  while (StudentTUpperTail(high, df) > upperTail) {
    low = high;
    high *= 2.0;
    if (high > std::numeric_limits<double>::max() / 2.0) return kInfinity;
  }
  // Newton on g(t) = ln P(T > t) - ln tail, g'(t) = -f(t) / P(T > t): near linear in both tails.
  const double logTail = std::log(upperTail);
  double t = high;
  for (int iteration = 0; iteration < 400; ++iteration) {
    const double tail = StudentTUpperTail(t, df);
    if (tail == upperTail) return t;
    if (tail > upperTail) {
      low = t;
    } else {
      high = t;
    }
    double next = t + (std::log(tail) - logTail) * tail / StudentTDensity(t, df);
    if (!(next > low && next < high)) next = low + (high - low) / 2.0;  // NaN steps land here too
    if (std::abs(next - t) <= 2.0 * kEpsilon * t || next == low || next == high) return next;
    t = next;
  }
  return t;
}
