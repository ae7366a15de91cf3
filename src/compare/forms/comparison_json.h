#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "compare/comparison/comparison.h"

// The JSON form of a comparison (or of a one-side summary): one document for machines, its schema
// docs/comparison.schema.json.
using ComparisonDocument = nlohmann::ordered_json;
inline constexpr const char* kComparisonFormat = "metrics-comparison";
inline constexpr int kComparisonVersion = 3;
ComparisonDocument ComparisonJson(const Comparison& comparison, const std::string& programVersion);
