#pragma once

#include <optional>
#include <string>
#include <string_view>

// The forms metrics-compare writes an answer in, one list for every command: --form takes their
// names, the usage texts list them, and the hostile-strings test walks them (from the usage text), so
// that a form added here is tested the day it is added. Each form shows the reports' untrusted texts
// its own way: the text form fit for a terminal, Markdown escaped for a ticket too, JSON carrying them
// exactly (its escapes are JSON's), the page through its cells and isolates.
enum class Form { kText, kMarkdown, kJson, kHtml };

struct FormName {
  Form Value;
  const char* Name;
};
inline constexpr FormName kForms[] = {
    {Form::kText, "text"},
    {Form::kMarkdown, "markdown"},
    {Form::kJson, "json"},
    {Form::kHtml, "html"},
};

// The form of --form's value; none for a name not in the list.
std::optional<Form> FormNamed(std::string_view name);
// The form's name ("text").
const char* FormNameOf(Form form);
// The names in the list's order, parted by `separator` but the last by `lastSeparator`:
// "text|markdown|json|html", "text, markdown, json or html".
std::string FormNames(const char* separator, const char* lastSeparator);
