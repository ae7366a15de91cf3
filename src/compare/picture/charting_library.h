#pragma once

#include <cstddef>
#include <string_view>

// The charting library the picture inlines: vega, which draws, vega-lite, which compiles the picture's
// plot descriptions for it, and vega-interpreter, which evaluates Vega's expressions without compiling
// them to code (so the page's policy can forbid eval), minified as npm publishes them (without their
// source-map comments).
// They are defined by a source that CMake generates at build time from npm/node_modules
// (cmake/EmbedScripts.cmake) into the metrics_charting library, which only metrics-compare and the
// tests link: metrics.exe builds without npm.

struct ChartingScript {
  std::string_view Name;
  std::string_view Version;
  std::string_view Text;  // contains no "</script", so it can stand inside a <script> element
};

ChartingScript VegaScript();
ChartingScript VegaLiteScript();
ChartingScript VegaInterpreterScript();
