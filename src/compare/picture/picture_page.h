#pragma once

#include <string>
#include <string_view>

#include "common/outcome.h"
#include "compare/comparison/comparison.h"
#include "compare/picture/plot_views.h"

// The page every picture of metrics-compare is written in (a comparison's, an endpoint's history): the
// policy, style and draw script it carries inline (inlined_assets.h), the charting library
// (charting_library.h), the header and the footer. Each picture writes only its own sections and plots.

// `text` made safe for HTML text and quoted attribute values, and for a terminal the page is written to:
// the C0 controls (but the line feed) and DEL as character references, the C1 controls as "\u" and
// four lowercase hex digits.
std::string HtmlEscaped(std::string_view text);
// A JSON document that can stand inside a <script> element: every "<" is written \u003c, so nothing in
// it (a report named "</script>.json", say) can end the element; DEL and the C1 controls escaped as
// well (the C0 controls are by JSON itself), for a terminal the page is written to.
std::string ScriptSafeJson(const PlotDocument& document);

// Pieces of a page's sections. Every text is escaped for HTML; a value from a report or a file's name
// is also isolated, so that its direction, or an override in it, cannot reorder what stands beside it.

// A report's value as page text, in a <bdi> element.
std::string ValueHtml(const std::string& value);
// A warning's message (a comparison's or a history's), each report's text it quotes isolated.
std::string WarningMessageHtml(const ComparisonWarning& warning);
// A cell of our own text (its values isolated by the caller, as Isolated does), right-aligned for a
// number.
std::string Cell(const std::string& text, bool number = false);
// A cell holding one report's value.
std::string ValueCell(const std::string& value);
// A header cell of our own text, for a column ("col") or a row ("row").
std::string HeaderCell(const std::string& text, const char* scope = "col");
// A section of the page with its heading, which names it for assistive technology.
std::string SectionOpening(const std::string& id, const std::string& heading);

// A page: its policy (only its own script and style, by their hashes, and nothing fetched), the title
// and lede, `sections` (HTML made safe by the caller), the plots drawn by the inlined charting library
// where an element of class "plot" names one (data-plot), and the footer.
std::string PictureHtml(const std::string& title, const std::string& lede, const std::string& sections,
                        const PlotDocument& plots, const std::string& programVersion);

// Writes a page to the file `path` (UTF-8), replacing a file there: written under a name of its own
// beside it, created exclusively, then renamed over it, so that a link at `path` is replaced, never
// written through, and a folder there is left alone. "" when it is written whole, else why not
// ("<path>: <what is wrong>", as every message of metrics-compare).
Status WritePicture(const std::string& html, const std::string& path);
