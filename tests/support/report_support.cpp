/*
 * Reads the "warnings" array of a detailed report, as a list of codes or as the entries carrying
 * one code.
 */
#include "report_support.h"

std::vector<std::string> WarningCodes(const DetailedReport& document) {
  std::vector<std::string> codes;
  // A document that isn't an object, or has no warnings, gives an empty list.
  if (!document.is_object() || !document.contains("warnings")) return codes;
  for (const auto& warning : document["warnings"]) codes.push_back(warning["code"].get<std::string>());
  return codes;
}

std::vector<DetailedReport> WarningsOf(const DetailedReport& document, const std::string& code) {
  std::vector<DetailedReport> found;
  if (!document.is_object() || !document.contains("warnings")) return found;
  for (const auto& warning : document["warnings"]) {
    if (warning["code"] == code) found.push_back(warning);
  }
  return found;
}
