#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "compare/history/history.h"

// The forms of an endpoint's history: text for people (every text from the reports made fit for a
// terminal), and one JSON document for machines (its schema: docs/history.schema.json).

std::string HistoryText(const History& history);

using HistoryDocumentJson = nlohmann::ordered_json;
inline constexpr const char* kHistoryFormat = "metrics-history";
inline constexpr int kHistoryVersion = 2;
HistoryDocumentJson HistoryJson(const History& history, const std::string& programVersion);

// How a change is found and how many are allowed to be wrong, in words: the text form, the page and
// the JSON's "method" say the same.
std::string HistoryMethodSentence(const History& history);
std::string HistoryMultiplicitySentence(const History& history);
