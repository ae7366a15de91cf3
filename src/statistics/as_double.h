#pragma once

#include <cstddef>

// A count as a double, said once: the statistics turn sample sizes into the reals of their formulas
// everywhere, and the conversion warnings are on.
inline double AsDouble(std::size_t value) { return static_cast<double>(value); }
