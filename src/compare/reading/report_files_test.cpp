#include "compare/reading/report_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "compare/reading/report_open.h"
#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

std::string Dumped(const RunRecord& run, int version = 2) { return ReportJsonOf(run, version).dump(2); }

RunRecord Sample() {
  RunRecord run = FixtureRun(
      "a.json", {{"CreateFile", {0.001, 0.002, 0.0015, 0.0012}}, {"Memory", {0.5, 0.6, 0.55, 0.52}}}, 10);
  AddAgent(run, 56, "C:\\Windows\\System32\\svchost.exe", "10.0.19041.1", {{"Memory", 3}});
  return run;
}

using TemporaryFolder = ScratchFolder;

TEST(ReadReports, FoldersAreReadWholeInNameOrderAndBadFilesNamed) {
  const TemporaryFolder folder;
  folder.Write("endpoint-b/2026-12-02.json", Dumped(Sample()));
  folder.Write("endpoint-a/2026-12-01.json", Dumped(Sample()));
  folder.Write("endpoint-a/notes.txt", "not a report, not read");
  folder.Write("endpoint-c/broken.json", "{\"format\":");
  std::vector<std::string> errors;
  const std::vector<ReportFile> files =
      ListReportFiles({folder.Path.string(), (folder.Path / "none.json").string()}, errors);
  ASSERT_EQ(files.size(), 3U);
  EXPECT_EQ(files[0].Relative, "endpoint-a/2026-12-01.json");
  EXPECT_EQ(files[1].Relative, "endpoint-b/2026-12-02.json");
  EXPECT_EQ(files[0].Source, Utf8FromPath(folder.Path / "endpoint-a/2026-12-01.json"));
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].find("none.json: no such file or folder"), std::string::npos);

  errors.clear();
  const std::vector<RunRecord> runs = ReadReports({folder.Path.string()}, errors);
  EXPECT_EQ(runs.size(), 2U);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].find("endpoint-c/broken.json: not JSON"), std::string::npos) << errors[0];

  // A file given as itself keeps the name it was given, with "/" between its parts as every name has
  // (on Windows a backslash is one).
  errors.clear();
  const std::string single = (folder.Path / "endpoint-a/2026-12-01.json").string();
  const std::vector<ReportFile> one = ListReportFiles({single}, errors);
  ASSERT_EQ(one.size(), 1U);
#if defined(_WIN32)
  std::string shown = single;
  std::replace(shown.begin(), shown.end(), '\\', '/');
#else
  const std::string& shown = single;
#endif
  EXPECT_EQ(one[0].Relative, shown);
  EXPECT_EQ(one[0].Source, shown);
}

// A link to a folder inside a reports folder is not walked: a report reached through it too would be
// read twice (and a link to a folder above it would be walked for ever). Files are read where they are.
TEST(ReadReports, ALinkToAFolderIsNotWalked) {
  const TemporaryFolder folder;
  folder.Write("fleet/endpoint-a/2026-12-01.json", Dumped(Sample()));
  std::error_code error;
  std::filesystem::create_directory_symlink(folder.Path / "fleet/endpoint-a",
                                            folder.Path / "fleet/endpoint-b", error);
  if (!error)
    std::filesystem::create_directory_symlink(folder.Path / "fleet", folder.Path / "fleet/endpoint-a/up",
                                              error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::vector<std::string> errors;
  const std::vector<ReportFile> files = ListReportFiles({(folder.Path / "fleet").string()}, errors);
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].Relative, "endpoint-a/2026-12-01.json");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ReadReports({(folder.Path / "fleet").string()}, errors).size(), 1U);
}

// A file whose name is not UTF-8 (Linux names are bytes) is read, and named with each such byte as
// \xHH wherever it is named: the forms and the tables take only UTF-8.
TEST(ReadReports, ANameThatIsNotUtf8IsNamedWithItsBytesEscaped) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows names are UTF-16 (NameTextOfUtf16 covers an unpaired surrogate)";
#else
  const TemporaryFolder folder;
  folder.Write("fleet/caf\xE9-\xFF.json", Dumped(Sample()));
  std::vector<std::string> errors;
  const std::vector<ReportFile> files = ListReportFiles({(folder.Path / "fleet").string()}, errors);
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].Relative, "caf\\xe9-\\xff.json");
  EXPECT_EQ(files[0].Source, Utf8FromPath(folder.Path / "fleet") + "/caf\\xe9-\\xff.json");
  const std::vector<RunRecord> runs = ReadReports({(folder.Path / "fleet").string()}, errors);
  ASSERT_EQ(runs.size(), 1U) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(runs[0].Source, files[0].Source);
  // Given as itself, too.
  const std::vector<ReportFile> given =
      ListReportFiles({(folder.Path / "fleet/caf\xE9-\xFF.json").string()}, errors);
  ASSERT_EQ(given.size(), 1U);
  EXPECT_EQ(given[0].Relative, Utf8FromPath(folder.Path / "fleet") + "/caf\\xe9-\\xff.json");
#endif
}

// Folders are walked one at a time, yet the files come in the order of their whole relative paths:
// "a-b/..." before "a.json" before "a/...", as bytes compare ('-' < '.' < '/').
TEST(ForEachReportFile, FilesComeInTheOrderOfTheirWholePathsUntilTheVisitorStops) {
  const TemporaryFolder folder;
  for (const char* name : {"a/x.json", "a.json", "a-b/y.json", "a/b/z.json", "a/a.json", "b.json", "a/c.txt"})
    folder.Write(name, "{}");
  std::vector<std::string> seen;
  std::vector<std::string> problems;
  ForEachReportFile(
      {folder.Path.string()},
      [&seen](const ReportFile& file) {
        seen.push_back(file.Relative);
        return seen.size() < 5;
      },
      [&problems](const std::string& problem) { problems.push_back(problem); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a-b/y.json", "a.json", "a/a.json", "a/b/z.json", "a/x.json"}));
  EXPECT_TRUE(problems.empty());
}

}  // namespace

// A stray huge file in a fleet's folder is named and skipped, not read into memory: a sparse file of
// 65 MiB, which occupies nothing on disk.
TEST(ReadReportFile, AFileFarLargerThanAnyReportIsNotRead) {
  const TemporaryFolder folder;
  folder.Write("huge.json", "{");
  std::filesystem::resize_file(folder.Path / "huge.json", std::uintmax_t{65} << 20);
  const ReadOutcome outcome = ReadReportFile(folder.Path / "huge.json", "huge.json");
  EXPECT_FALSE(outcome.Ok());
  EXPECT_EQ(outcome.Error(), "huge.json: 65 MiB, larger than any detailed report (at most 64 MiB read)");
}

// Whatever a file's size said when it was opened, it is read to its end and no further than the limit:
// a file that grows while it is read (or says 0, as /proc's do) is refused once it passes the limit.
TEST(ReadToEnd, ReadsToTheEndAndRefusesAFileThatGrowsPastTheLimit) {
  struct Case {
    std::vector<std::int64_t> reads;  // each read's bytes; below 0 a failed read
    std::int64_t largest;
    WholeFileOutcome outcome;
    std::int64_t size;       // with kTooLarge
    std::size_t textLength;  // with kRead
  };
  const Case cases[] = {
      {{0}, 10, WholeFileOutcome::kRead, 0, 0},
      {{4, 6, 0}, 10, WholeFileOutcome::kRead, 0, 10},
      {{4, 7, 0}, 10, WholeFileOutcome::kTooLarge, 11, 0},
      {{60000, 60000, 0}, 100000, WholeFileOutcome::kTooLarge, 120000, 0},
      {{4, -1}, 10, WholeFileOutcome::kReadFailed, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    const WholeFile whole = ReadToEnd(
        [&](char* buffer, std::size_t capacity) -> std::int64_t {
          const std::int64_t read = next < c.reads.size() ? c.reads[next++] : 0;
          EXPECT_LE(read, static_cast<std::int64_t>(capacity));
          if (read > 0) std::fill(buffer, buffer + read, 'x');
          return read;
        },
        c.largest);
    EXPECT_EQ(whole.Outcome, c.outcome) << c.largest;
    if (c.outcome == WholeFileOutcome::kTooLarge) {
      EXPECT_EQ(whole.Size, c.size);
    }
    EXPECT_EQ(whole.Text.size(), c.textLength);
    // The spare bytes past the text that let the reader parse it where it is.
    if (c.outcome == WholeFileOutcome::kRead) {
      EXPECT_GE(whole.Text.capacity() - whole.Text.size(), kTextSpare) << c.textLength;
    }
  }
}

#if !defined(_WIN32)
#include <sys/stat.h>

namespace {

// What is not a report file is refused by what the opened file is, at once: a FIFO put in a report's
// place would otherwise keep the reader waiting for a writer for ever, and a link found in a folder
// would reach any file the reader may read. A link named on the command line is read, as named.
TEST(ReadReportFile, OnlyARegularFileIsReadAndALinkOnlyWhenNamed) {
  const TemporaryFolder folder;
  folder.Write("report.json", Dumped(Sample()));
  folder.Write("credentials", "password=hunter2\n");
  ASSERT_EQ(::mkfifo(folder.In("fifo.json").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder.Path / "credentials", folder.Path / "secret.json");
  std::filesystem::create_symlink(folder.Path / "report.json", folder.Path / "latest.json");
  std::filesystem::create_directory(folder.Path / "folder.json");
  struct Case {
    const char* name;
    bool followLink;
    const char* message;  // "" when read as a report
  };
  const Case cases[] = {
      {"report.json", false, ""},
      {"fifo.json", false, "fifo.json: not a regular file, not read"},
      {"fifo.json", true, "fifo.json: not a regular file, not read"},
      {"folder.json", false, "folder.json: not a regular file, not read"},
      {"secret.json", false, "secret.json: a link, not read (reports in a folder are read where they are)"},
      {"latest.json", false, "latest.json: a link, not read (reports in a folder are read where they are)"},
      {"latest.json", true, ""},
      {"missing.json", false, "missing.json: cannot be read (no such file, or not allowed)"},
  };
  for (const Case& c : cases) {
    const ReadOutcome outcome = ReadReportFile(folder.Path / c.name, c.name, c.followLink);
    EXPECT_EQ(outcome.Error(), c.message) << c.name << (c.followLink ? " (named)" : "");
    EXPECT_EQ(outcome.Ok(), std::string(c.message).empty()) << c.name;
  }
  const ReadOutcome device = ReadReportFile("/dev/zero", "/dev/zero", true);
  EXPECT_EQ(device.Error(), "/dev/zero: not a regular file, not read");
}

// A folder's walk passes over links to files and FIFOs as it does over links to folders; a FIFO named
// on the command line is named and refused, not waited on.
TEST(ReadReports, LinksAndFifosInAFolderAreNotReadAndANamedFifoIsRefused) {
  const TemporaryFolder folder;
  folder.Write("fleet/a/2026-12-01.json", Dumped(Sample()));
  folder.Write("credentials", "password=hunter2\n");
  std::filesystem::create_symlink(folder.Path / "credentials", folder.Path / "fleet/a/zz.json");
  std::filesystem::create_symlink(folder.Path / "fleet/a/2026-12-01.json", folder.Path / "fleet/a/copy.json");
  ASSERT_EQ(::mkfifo(folder.In("fleet/a/fifo.json").c_str(), 0600), 0);
  std::vector<std::string> errors;
  const std::vector<ReportFile> files = ListReportFiles({folder.In("fleet")}, errors);
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].Relative, "a/2026-12-01.json");
  EXPECT_FALSE(files[0].Named);
  EXPECT_TRUE(errors.empty());

  const std::vector<RunRecord> runs =
      ReadReports({folder.In("fleet"), folder.In("fleet/a/fifo.json")}, errors);
  EXPECT_EQ(runs.size(), 1U);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0], folder.In("fleet/a/fifo.json") + ": not a regular file, not read");
}

// What a file holds is never quoted back: the JSON library's own message ends with what it last read,
// which for a file that is not a report may be a secret.
TEST(ReadReportFile, AMessageNeverQuotesWhatTheFileHolds) {
  const TemporaryFolder folder;
  for (const char* text :
       {"password=hunter2", "{\"format\": hunter2}", "[\"hunter2", "{\"hunter2\" 1}", "\"hunter2\\q\""}) {
    folder.Write("x.json", text);
    const ReadOutcome outcome = ReadReportFile(folder.Path / "x.json", "x.json");
    EXPECT_FALSE(outcome.Ok()) << text;
    EXPECT_EQ(outcome.Error().find("hunter2"), std::string::npos) << outcome.Error();
    EXPECT_EQ(outcome.Error().rfind("x.json: not JSON (parse error at line 1, column ", 0), 0U)
        << outcome.Error();
  }
}

}  // namespace
#endif
