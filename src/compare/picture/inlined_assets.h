#pragma once

#include <string>
#include <string_view>

// What the page carries inline besides its figures, so that it opens anywhere without a network: its
// style, the script that draws its plots, and the policy that lets only these and the charting library
// (charting_library.h) run, each allowed by its hash.

std::string_view PageStyle();
// Draws every plot once the page has loaded; the body's data-picture says when all are drawn (or that
// one failed), for a reader's script and the tests. Tables are opened for printing.
std::string_view DrawScript();
// The page's Content-Security-Policy: nothing may be fetched, and only the page's own scripts and
// style run, each allowed by its hash: neither inline code that anything else put in the page nor
// eval. Vega's expressions are interpreted, not compiled (DrawScript).
std::string PagePolicy();
