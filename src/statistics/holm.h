#pragma once

#include <vector>

// Holm's step-down adjusted p-values, in the order given: the i-th smallest p becomes the largest of
// (count - j) p(j) over j <= i, capped at 1.
std::vector<double> HolmAdjust(const std::vector<double>& p);
