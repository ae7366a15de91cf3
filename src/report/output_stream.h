#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Where the stream's bytes go: `write` delivers bytes, `flush` hands them on to the reader.
// Each returns false on a real write error.
struct ByteSink {
  std::function<bool(std::string_view)> write;
  std::function<bool()> flush;
};

// The program's one output stream. Every UTF-16 code unit becomes one byte (ISO 8859-1); a unit
// above U+00FF cannot be, so it is written as "?" and the rest of the text still goes out.
// A line is handed to the sink when it ends, followed by a flush.
class OutputStream {
 public:
  explicit OutputStream(ByteSink sink);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  OutputStream& operator<<(const char* text);
  OutputStream& operator<<(const wchar_t* text);
  OutputStream& operator<<(const std::wstring& text);
  OutputStream& operator<<(std::int32_t value);
  OutputStream& operator<<(std::int64_t value);
  OutputStream& operator<<(OutputStream& (*manipulator)(OutputStream&)) { return manipulator(*this); }

  // Writes a newline, then flushes.
  OutputStream& EndLine();

  // False once a write or flush failed; later output is then discarded.
  bool AllWritten() const { return !failed_; }

 private:
  void Put(char32_t codeUnit);
  void Deliver();

  ByteSink sink_;
  std::string pending_;
  bool failed_ = false;
};

// Manipulator form of EndLine, for chained writes.
inline OutputStream& EndLine(OutputStream& stream) { return stream.EndLine(); }

// A sink on a C stream: fwrite, and fflush at each line end.
ByteSink FileSink(std::FILE* file);

// The process's standard output, in the C runtime's default text mode (LF reaches it as CR LF on
// Windows).
OutputStream& StandardOutput();

// A double in "%f" form: six decimals, never an exponent.
std::wstring FormatNumber(double value);
