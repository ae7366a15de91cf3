#pragma once

#include <string>
#include <vector>

#include "compare/comparison/comparison.h"

// The text form of a comparison (or of a one-side summary): an aligned table for people, with the
// undecided metrics, the suspects of the slower ones and the agents that came, went or changed below it.
// Every text the comparison took from the reports or their files' names is shown fit for a terminal
// (TerminalText), so that none can act on it.
std::string ComparisonText(const Comparison& comparison);
// The same words in Markdown (tables as Markdown tables, indented lines as lists), to paste into a
// ticket; the reports' texts escaped for Markdown too (MarkdownText).
std::string ComparisonMarkdown(const Comparison& comparison);

// Rows as columns padded to their widest cell (code points): the first and last left-aligned, the
// others right. Other text forms lay their tables out the same way.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);
