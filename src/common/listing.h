#pragma once

#include <set>
#include <string>
#include <type_traits>

// "1 report", "3 reports".
inline std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The values of a set in words, in the set's order: booleans as "on" and "off", an empty text as
// `emptyValue`; nothing for an empty set.
template <typename T>
std::string Joined(const std::set<T>& values, const char* emptyValue = "none", const char* separator = ", ") {
  std::string text;
  for (const T& value : values) {
    std::string one;
    if constexpr (std::is_same_v<T, bool>) {
      one = value ? "on" : "off";
    } else if constexpr (std::is_same_v<T, std::string>) {
      one = value.empty() ? emptyValue : value;
    } else {
      one = std::to_string(value);
    }
    text += (text.empty() ? "" : separator) + one;
  }
  return text;
}
