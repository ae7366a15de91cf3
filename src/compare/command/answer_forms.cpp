/*
 * Hands a comparison or a history to the writer for the chosen form. The JSON forms are dumped
 * with a two-space indent, non-ASCII text written as it is, and a trailing newline. A history has
 * no Markdown form, so that case returns none.
 */
#include "compare/command/answer_forms.h"

#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/history/history_forms.h"
#include "compare/history/history_html.h"
#include "compare/picture/comparison_html.h"

std::string ComparisonInForm(Form form, const Comparison& comparison, const std::string& programVersion) {
  switch (form) {
    case Form::kText:
      return ComparisonText(comparison);
    case Form::kMarkdown:
      return ComparisonMarkdown(comparison);
    case Form::kJson:
      // Every text is UTF-8 (the JSON library reads nothing else, file names are made so): the
      // replacement is only a guard, never a reason to stop.
      return ComparisonJson(comparison, programVersion)
                 .dump(2, ' ', false, ComparisonDocument::error_handler_t::replace) +
             "\n";
    case Form::kHtml:
      return ComparisonHtml(comparison, programVersion);
  }
  // Reached only by a Form value that no case names.
  return "";
}

std::optional<std::string> HistoryInForm(Form form, const History& history,
                                         const std::string& programVersion) {
  switch (form) {
    case Form::kText:
      return HistoryText(history);
    case Form::kMarkdown:
      return std::nullopt;
    case Form::kJson:
      // As with the comparison, invalid UTF-8 is replaced rather than making dump throw.
      return HistoryJson(history, programVersion)
                 .dump(2, ' ', false, HistoryDocumentJson::error_handler_t::replace) +
             "\n";
    case Form::kHtml:
      return HistoryHtml(history, programVersion);
  }
  // Reached only by a Form value that no case names, which then yields no history text.
  return std::nullopt;
}
