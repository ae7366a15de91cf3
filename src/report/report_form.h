#pragma once

// The report a run writes. The first three are the fixed forms the platform parses byte for byte; the
// detailed one ("-stats") is an addition beside them.
enum class ReportForm {
  kSummary,   // the one-line JSON summary (default)
  kTabular,   // "-t", "-tn", "-ta": the JSON array of metric and agent rows
  kRaw,       // "-r", "-ra", "-raw": a timestamp and the times
  kDetailed,  // "-stats": one JSON document, whatever else was asked
};
