/*
 * Collects text in pending_ until a line ends, then hands it to the sink's write and, if present,
 * its flush. Code units up to 0xFF become one byte each and any higher unit becomes '?'. A false
 * from either callback sets failed_; after that, pending text is cleared without being written.
 * The destructor delivers an unfinished line but does not flush it.
 */
#include "report/output_stream.h"

#include <utility>

OutputStream::OutputStream(ByteSink sink) : sink_(std::move(sink)) {}

OutputStream::~OutputStream() { Deliver(); }

void OutputStream::Put(char32_t codeUnit) {
  pending_.push_back(codeUnit <= 0xFF ? static_cast<char>(static_cast<unsigned char>(codeUnit)) : '?');
}

OutputStream& OutputStream::operator<<(const char* text) {
  for (; *text != '\0'; ++text) pending_.push_back(*text);
  return *this;
}

OutputStream& OutputStream::operator<<(const wchar_t* text) {
  for (; *text != L'\0'; ++text) Put(static_cast<char32_t>(*text));
  return *this;
}

OutputStream& OutputStream::operator<<(const std::wstring& text) {
  for (wchar_t unit : text) Put(static_cast<char32_t>(unit));
  return *this;
}

OutputStream& OutputStream::operator<<(std::int32_t value) {
  pending_ += std::to_string(value);
  return *this;
}

OutputStream& OutputStream::operator<<(std::int64_t value) {
  pending_ += std::to_string(value);
  return *this;
}

OutputStream& OutputStream::EndLine() {
  pending_.push_back('\n');
  Deliver();
  // flush is optional, and an empty std::function is skipped. It runs only when the write just
  // made did not fail.
  if (!failed_ && sink_.flush && !sink_.flush()) failed_ = true;
  return *this;
}

void OutputStream::Deliver() {
  if (pending_.empty()) return;
  if (!failed_ && !sink_.write(pending_)) failed_ = true;
  pending_.clear();
}

ByteSink FileSink(std::FILE* file) {
  return ByteSink{[file](std::string_view bytes) {
                    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
                  },
                  [file] { return std::fflush(file) == 0; }};
}

OutputStream& StandardOutput() {
  // Built on the first call and destroyed at program exit, when its destructor still delivers any
  // unterminated line.
  static OutputStream stream(FileSink(stdout));
  return stream;
}

std::wstring FormatNumber(double value) { return std::to_wstring(value); }
