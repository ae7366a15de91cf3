#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/comparison/comparison.h"

// The forms of a comparison (or of a one-side summary): an aligned table for people, and one JSON
// document for machines (its schema: docs/comparison.schema.json).

std::string ComparisonText(const Comparison& comparison);

using ComparisonDocument = nlohmann::ordered_json;
inline constexpr const char* kComparisonFormat = "metrics-comparison";
inline constexpr int kComparisonVersion = 1;
ComparisonDocument ComparisonJson(const Comparison& comparison, const std::string& programVersion);

// A time per iteration in the unit its metric reads best in: "212.4 µs", "61.2 ms", "1.25 s".
std::string TimeText(double seconds, const std::string& unit);
// The unit for a metric whose times are about `seconds`: "µs" below a millisecond, "ms" below a second, else "s".
std::string UnitFor(double seconds);
// A change as a signed percentage: "+30.1 %", "-0.4 %".
std::string ChangeText(double change);
// A p-value: "0.0012", "<0.0001", "1".
std::string PText(double p);
// Rows as columns padded to their widest cell (code points): the first and last left-aligned, the others right.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

// Sentences the text form and the picture share: what one sample is; how the change, p and verdict are
// reached; why an undecided metric is undecided and what count per side could decide it.
std::string SampleUnitSentence(const Comparison& comparison);
std::string MethodSentence(const Comparison& comparison);
std::string UndecidedNote(const Comparison& comparison, const MetricComparison& metric);
