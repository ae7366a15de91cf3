#pragma once

#include <string>
#include <string_view>

// Image paths compared as Windows compares file names: each UTF-16 unit upper-cased on its own, by a
// fixed table rather than the C library's locale (whose "C" locale upper-cases ASCII alone, making
// U+00DC and U+00FC two agents). Pure, so that both programs and both sides agree.

// `unit` upper-cased: Unicode's simple upper-case mapping within the Basic Multilingual Plane, less the
// few letters it maps into ASCII (dotless i, long s), which Windows keeps apart.
char16_t UpcasePathUnit(char16_t unit);

// Whether `a` and `b` name the same path but for case.
bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b);

// Whether `text` starts with `prefix` but for case.
bool StartsWithPathIgnoringCase(std::wstring_view text, std::wstring_view prefix);

// UTF-8 `path` with every unit upper-cased, as a key under which paths that differ in case alone meet;
// bytes that are not UTF-8 are kept as they are.
std::string PathCaseKey(std::string_view path);
