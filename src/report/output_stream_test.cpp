/*
 * Tests OutputStream through in-memory sinks and one real C file. It covers the byte mapping of
 * narrow, wide and integer output, delivery and flush at each EndLine, the sticky failure flag,
 * and FormatNumber's fixed six-decimal form. Captured records every write and counts flushes.
 * BufferedSink mimics a C stream that releases bytes only on flush. The file test checks what a
 * second reader sees on disk.
 */
#include "report/output_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

// failWrites makes the capture sink's write return false without storing anything, so tests can
// switch failure on and off between lines.
struct Captured {
  std::string bytes;
  int flushes = 0;
  bool failWrites = false;
};

ByteSink CaptureInto(Captured& captured) {
  return ByteSink{[&captured](std::string_view bytes) {
                    if (captured.failWrites) return false;
                    captured.bytes.append(bytes);
                    return true;
                  },
                  [&captured] {
                    ++captured.flushes;
                    return true;
                  }};
}

TEST(OutputStream, WritesEachCodeUnitAsOneByte) {
  Captured captured;
  {
    OutputStream out(CaptureInto(captured));
    // U+00E9 and U+00FF are within 0xFF, so they become the single bytes 0xE9 and 0xFF in the
    // expected string.
    out << "a{" << L"caf\u00e9" << std::wstring(L"\u00ff|") << EndLine;
    EXPECT_TRUE(out.AllWritten());
  }
  EXPECT_EQ(captured.bytes, "a{caf\xe9\xff|\n");
  // One EndLine gives one flush. The destructor at the closing brace adds nothing, because
  // pending_ is already empty.
  EXPECT_EQ(captured.flushes, 1);
}

TEST(OutputStream, UnitAboveLatin1BecomesQuestionMarkAndTheRestFollows) {
  Captured captured;
  OutputStream out(CaptureInto(captured));
  // U+4E2D is above 0xFF, so it alone becomes '?', and the second line still follows.
  out << L"C:\\\u4e2d\\x.exe" << EndLine << "next" << EndLine;
  EXPECT_EQ(captured.bytes, "C:\\?\\x.exe\nnext\n");
  EXPECT_TRUE(out.AllWritten());
}

TEST(OutputStream, Integers) {
  Captured captured;
  OutputStream out(CaptureInto(captured));
  out << std::int32_t{0} << " " << std::int32_t{-5} << " " << std::int32_t{1200000} << " " << std::int64_t{-1}
      << " " << std::int64_t{1797089364} << EndLine;
  EXPECT_EQ(captured.bytes, "0 -5 1200000 -1 1797089364\n");
}

// A sink that holds what is written until it is flushed, as a C stream on a pipe does: only flushed
// bytes have reached the reader.
struct BufferedSink {
  std::string buffered;
  std::string delivered;
};

ByteSink BufferInto(BufferedSink& sink) {
  return ByteSink{[&sink](std::string_view bytes) {
                    sink.buffered.append(bytes);
                    return true;
                  },
                  [&sink] {
                    sink.delivered += sink.buffered;
                    sink.buffered.clear();
                    return true;
                  }};
}

// A reader of the pipe must get each line as soon as it ends, not when the next one does.
TEST(OutputStream, EveryLineReachesTheReaderAtItsEnd) {
  BufferedSink sink;
  OutputStream out(BufferInto(sink));
  out << "one";
  // Before EndLine the text sits in the stream's own pending_, so the sink has seen nothing,
  // buffered or delivered.
  EXPECT_EQ(sink.buffered + sink.delivered, "");
  out << EndLine;
  EXPECT_EQ(sink.delivered, "one\n");
  out << "two" << EndLine;
  EXPECT_EQ(sink.delivered, "one\ntwo\n");
  EXPECT_EQ(sink.buffered, "");
}

// The same through a real C stream with a large buffer: the line is in the file before the next one.
TEST(OutputStream, FileSinkHandsEachLineOnAtItsEnd) {
  const ScratchFolder folder;
  const std::string path = folder.In("output_stream_file_sink.txt");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::vector<char> buffer(1 << 16);
  // A 64 KiB fully buffered stream keeps both lines unless something calls fflush. The test
  // therefore shows that the sink's flush is what puts the line in the file.
  ASSERT_EQ(std::setvbuf(file, buffer.data(), _IOFBF, buffer.size()), 0);
  auto written = [&path] {
    std::string bytes;
    if (std::FILE* reader = std::fopen(path.c_str(), "rb")) {
      for (int c = std::fgetc(reader); c != EOF; c = std::fgetc(reader)) bytes += static_cast<char>(c);
      std::fclose(reader);
    }
    return bytes;
  };
  {
    OutputStream out(FileSink(file));
    out << "first" << EndLine;
    EXPECT_EQ(written(), "first\n");
    out << "second";
    // "second" has no EndLine, so it stays in pending_ and is not written yet.
    EXPECT_EQ(written(), "first\n");
  }
  std::fclose(file);
  // The destructor delivered "second" into the C buffer without flushing it. fclose then wrote it
  // out, with no newline added.
  EXPECT_EQ(written(), "first\nsecond");
}

TEST(OutputStream, WriteErrorIsRememberedAndLaterOutputDropped) {
  Captured captured;
  OutputStream out(CaptureInto(captured));
  out << "kept" << EndLine;
  captured.failWrites = true;
  out << "lost" << EndLine;
  // Clearing the sink's failure does not help: failed_ stays set, so "also lost" is cleared
  // unwritten too.
  captured.failWrites = false;
  out << "also lost" << EndLine;
  EXPECT_FALSE(out.AllWritten());
  EXPECT_EQ(captured.bytes, "kept\n");
}

TEST(OutputStream, FailedFlushIsAFailure) {
  std::string bytes;
  OutputStream out(ByteSink{[&bytes](std::string_view b) {
                              bytes.append(b);
                              return true;
                            },
                            [] { return false; }});
  out << "x" << EndLine;
  // The write succeeded, yet the false from flush alone sets the failure.
  EXPECT_FALSE(out.AllWritten());
}

TEST(FormatNumber, SixDecimalsNeverExponent) {
  struct Case {
    double value;
    const wchar_t* text;
  };
  // The cases cover rounding both ways at the sixth decimal (0.0000004 to 0.000000,
  // 0.0000005000001 to 0.000001) and 1e20 printed in full rather than with an exponent.
  const Case cases[] = {{0.0, L"0.000000"},
                        {0.5, L"0.500000"},
                        {1234.56789, L"1234.567890"},
                        {0.0000004, L"0.000000"},
                        {-2.0, L"-2.000000"},
                        {1e20, L"100000000000000000000.000000"},
                        {0.0000005000001, L"0.000001"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text);
}

}  // namespace
