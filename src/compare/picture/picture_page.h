#pragma once

#include <string>

#include "compare/picture/plot_views.h"

// The page every picture of metrics-compare is written in (a comparison's, an endpoint's history): the
// policy, style and draw script it carries inline (inlined_assets.h), the charting library
// (charting_library.h), the header and the footer. Each picture writes only its own sections and plots.

// A page: its policy (only its own script and style, by their hashes, and nothing fetched), the title
// and lede, `sections` (HTML made safe by the caller), the plots drawn by the inlined charting library
// where an element of class "plot" names one (data-plot), and the footer.
std::string PictureHtml(const std::string& title, const std::string& lede, const std::string& sections,
                        const PlotDocument& plots, const std::string& programVersion);
// Writes a page to the file `path` (UTF-8). "" when it is written whole, else why not
// ("<path>: <what is wrong>", as every message of metrics-compare).
std::string WritePicture(const std::string& html, const std::string& path);
