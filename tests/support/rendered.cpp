/*
 * Runs a writer against an OutputStream whose sink appends to a string, and turns LF into CR LF.
 */
#include "rendered.h"

std::string Rendered(const std::function<void(OutputStream&)>& write, int* flushes) {
  std::string bytes;
  {
    // The stream lives in its own block, so it is destroyed before the collected bytes are
    // returned.
    OutputStream out(ByteSink{[&bytes](std::string_view text) {
                                bytes.append(text);
                                return true;
                              },
                              [flushes] {
                                if (flushes != nullptr) ++*flushes;
                                return true;
                              }});
    write(out);
  }
  return bytes;
}

std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}
