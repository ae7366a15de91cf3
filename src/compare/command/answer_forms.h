#pragma once

#include <optional>
#include <string>

#include "compare/comparison/comparison.h"
#include "compare/forms/form.h"
#include "compare/history/history.h"

// Every form of metrics-compare's answers behind one call each: the command chooses a form, the form
// shows the reports' texts its own way (forms/form.h). The compiler holds each form of the list to a
// writer here (a switch without a default).

// The comparison (or one-side summary) in `form`, whole, as standard output carries it.
std::string ComparisonInForm(Form form, const Comparison& comparison, const std::string& programVersion);

// The history in `form`; none for a form the history is not written in (Markdown, whose tables are for
// a comparison pasted into a ticket).
std::optional<std::string> HistoryInForm(Form form, const History& history,
                                         const std::string& programVersion);
