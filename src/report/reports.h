#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "agents/correlation.h"
#include "common/metric_plan.h"
#include "report/output_stream.h"
#include "report/report_form.h"

// Process id to the full image path of the process holding it now, or "".
using ImageNameLookup = std::function<std::wstring(std::uint32_t processId)>;

using ReportedAgents = std::unordered_map<std::uint32_t, double>;

// Writes one of the three fixed forms (the detailed report has a writer of its own). Each lists the
// metrics in the order of FixedFormOrder (common/fixed_form_order.h).
void WriteReport(OutputStream& out, ReportForm form, const MetricTotals& totals, const AgentWeights& weights,
                 const CorrelationCounts& counts, std::int32_t cycleCount,
                 const ImageNameLookup& imageNameOf);

void WriteJsonSummary(OutputStream& out, const MetricTotals& totals);
// The table's names, or its times in seconds / 1000, joined by "|" as one member, in the fixed forms'
// order.
void WriteJoinedNames(OutputStream& out, const MetricTotals& table, const std::wstring& key);
void WriteJoinedTimes(OutputStream& out, const MetricTotals& table, const std::wstring& key);

void WriteTabularReport(OutputStream& out, const MetricTotals& totals, const AgentWeights& weights,
                        const CorrelationCounts& counts, std::int32_t cycleCount,
                        const ImageNameLookup& imageNameOf);

// `timestamp` is seconds since 1970 as time() gives them (-1 when the clock cannot be read).
void WriteRawReport(OutputStream& out, const MetricTotals& totals, std::int64_t timestamp);

// Agents that passed at some metric position in at least three quarters of the cycles.
ReportedAgents SelectReportedAgents(const AgentWeights& weights, const CorrelationCounts& counts,
                                    std::int32_t cycleCount);

std::wstring Quote(const std::wstring& text);

// JSON string form of `text`: backslash and double quote escaped; a code unit the byte stream cannot
// carry (above U+00FF) or a control character becomes \uXXXX. Everything else passes unchanged.
std::wstring EscapeAndQuote(const std::wstring& text);
