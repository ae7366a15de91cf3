/*
 * Maps each Form to its --form name and back by walking kForms in order. That order also sets the
 * order FormNames lists them in.
 */
#include "compare/forms/form.h"

#include <iterator>

std::optional<Form> FormNamed(std::string_view name) {
  for (const FormName& form : kForms) {
    if (name == form.Name) return form.Value;
  }
  return std::nullopt;
}

const char* FormNameOf(Form form) {
  for (const FormName& named : kForms) {
    if (named.Value == form) return named.Name;
  }
  // A Form value missing from kForms gets an empty name, not a failure.
  return "";
}

std::string FormNames(const char* separator, const char* lastSeparator) {
  std::string names;
  const std::size_t count = std::size(kForms);
  for (std::size_t i = 0; i < count; ++i)
    names += (i == 0 ? "" : i + 1 == count ? lastSeparator : separator) + std::string(kForms[i].Name);
  return names;
}
