#pragma once

#include <string>
#include <vector>

// The order of the metrics in the three fixed report forms and in the dry run.
//
// Those forms once listed the metrics in the walk order of hash tables keyed by their names, and the
// platform that parses them reads the raw form's unnamed columns by position, so that order is kept
// exactly: a catalogue row's FixedFormKey is the hash the table gave its name, and the functions below
// replay where the table put each entry. The order depends on which metrics ran, not only on their
// names. A metric without a key (added after the fourteen) comes after them, in run order; so does a
// name outside the catalogue.

// `metrics` (the metrics that ran, in any order) as the summary, tabular and raw forms list them.
std::vector<std::wstring> FixedFormOrder(const std::vector<std::wstring>& metrics);

// `metrics` (the plan's, in any order) as the dry run lists them.
std::vector<std::wstring> DryRunOrder(const std::vector<std::wstring>& metrics);
