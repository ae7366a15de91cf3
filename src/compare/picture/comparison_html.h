#pragma once

#include <string>
#include <string_view>

#include "common/outcome.h"
#include "compare/comparison/comparison.h"
#include "compare/picture/picture_page.h"
#include "compare/picture/plot_views.h"

// The picture of a comparison (or of a one-side summary) for eyes: one HTML page that opens anywhere
// without a network, from a share or an e-mail attachment. It carries every figure as text and tables
// too, and the plots (plot_views.h) in the page every picture shares (picture_page.h).

// The whole page.
std::string ComparisonHtml(const Comparison& comparison, const std::string& programVersion);

// Writes the page to the file `path` (UTF-8). "" when it is written whole, else why not
// ("<path>: <what is wrong>", as every message of metrics-compare).
Status WriteComparisonHtml(const Comparison& comparison, const std::string& programVersion,
                           const std::string& path);
