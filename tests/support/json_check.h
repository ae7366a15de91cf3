#pragma once

#include <string_view>

// True when `text` is one JSON value (RFC 8259 grammar) with nothing but white space around it.
// Bytes 0x80-0xFF are taken as characters: the program's output is ISO 8859-1, not UTF-8.
bool IsValidJson(std::string_view text);
