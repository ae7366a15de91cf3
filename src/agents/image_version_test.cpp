#include "agents/image_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pe_image.h"

namespace {

using Outcome = OpenedStep::Outcome;

constexpr std::uint64_t kStart = 134415762822500000;  // when the process started
constexpr std::uint32_t kDriveRemote = 4;
constexpr std::uint32_t kAttributeNormal = 0x80;
constexpr std::uint32_t kAttributeDirectory = 0x10;

FileRead ReaderOf(const std::vector<unsigned char>& bytes, int* reads = nullptr,
                  std::uint64_t* bytesAsked = nullptr) {
  return [&bytes, reads, bytesAsked](std::uint64_t offset,
                                     std::uint32_t size) -> std::optional<std::vector<unsigned char>> {
    if (reads != nullptr) ++*reads;
    if (bytesAsked != nullptr) *bytesAsked += size;
    if (offset >= bytes.size()) return std::vector<unsigned char>();
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), offset + size));
    return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
  };
}

// A volume whose every step opens as an ordinary folder or file changed before the process started,
// unless `steps` says otherwise; what was asked of it is noted.
struct FakeVolume {
  std::uint32_t Type = kDriveFixed;
  std::map<std::wstring, OpenedStep> Steps;
  std::vector<unsigned char> File = BuildPeImage().Bytes;
  std::vector<wchar_t> DriveChecks;
  std::vector<std::pair<std::wstring, bool>> Opened;
  int Reads = 0;

  ImageFileCalls Calls() {
    ImageFileCalls calls;
    calls.DriveType = [this](wchar_t drive) {
      DriveChecks.push_back(drive);
      return Type;
    };
    calls.OpenStep = [this](const std::wstring& name, bool folder) {
      Opened.emplace_back(name, folder);
      auto special = Steps.find(name);
      if (special != Steps.end()) return special->second;
      return OpenedStep{Outcome::kOpened, folder ? kAttributeDirectory : kAttributeNormal, kStart - 1};
    };
    calls.Read = ReaderOf(File, &Reads);
    return calls;
  }
};

TEST(SplitDrivePath, PlainDriveLetterPathsOnly) {
  struct Case {
    const wchar_t* path;
    bool split;
  };
  const Case cases[] = {
      {L"C:\\Windows\\system32\\svchost.exe", true},
      {L"d:\\x.exe", true},
      {L"C:\\Program Files (x86)\\App 2\\a b.exe", true},
      {L"C:\\trailing dot.\\x.exe", true},  // kept as it is: the walk opens names exactly
      {L"\\\\server\\share\\x.exe", false},
      {L"\\\\?\\UNC\\server\\share\\x.exe", false},
      {L"\\\\?\\C:\\x.exe", false},
      {L"\\\\.\\C:\\x.exe", false},
      {L"\\\\.\\PhysicalDrive0", false},
      {L"\\\\host@SSL\\DavWWWRoot\\x.exe", false},
      {L"\\??\\C:\\x.exe", false},
      {L"\\Device\\HarddiskVolume2\\x.exe", false},
      {L"C:x.exe", false},
      {L"C:\\", false},
      {L"C:/x.exe", false},
      {L"C:\\dir/x.exe", false},
      {L"C:\\a\\..\\x.exe", false},
      {L"C:\\a\\.\\x.exe", false},
      {L"C:\\a\\\\x.exe", false},
      {L"C:\\a\\", false},
      {L"C:\\x.exe:stream", false},
      {L"C:\\x*.exe", false},
      {L"C:\\x\x01.exe", false},
      {L"1:\\x.exe", false},
      {L"\u00c4:\\x.exe", false},
      {L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitDrivePath(c.path).has_value(), c.split) << c.path[0] << c.path[2];

  const std::optional<DrivePath> split = SplitDrivePath(L"C:\\Program Files\\App\\app.exe");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->Drive, L'C');
  EXPECT_EQ(split->Folders, (std::vector<std::wstring>{L"Program Files", L"App"}));
  EXPECT_EQ(split->File, L"app.exe");
  EXPECT_TRUE(SplitDrivePath(L"C:\\x.exe")->Folders.empty());
}

// The seam of the version read: an image path that names another machine or a device, or that
// Windows would rewrite, never reaches the drive check or an open.
TEST(ReadImageFileVersion, APathThatIsNotAPlainLocalOneIsNeverOpened) {
  for (const wchar_t* path : {L"\\\\server\\share\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe",
                              L"\\\\server@SSL\\DavWWWRoot\\x.exe", L"\\\\?\\C:\\x.exe", L"\\\\.\\C:\\x.exe",
                              L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\x.exe", L"\\\\", L"C:x.exe",
                              L"C:\\a\\..\\x.exe", L"\\Device\\Mup\\server\\share\\x.exe"}) {
    FakeVolume volume;
    const ImageFileVersion read = ReadImageFileVersion(path, volume.Calls());
    EXPECT_EQ(read.Missing, "not-local") << path[2];
    EXPECT_EQ(read.Version, L"");
    EXPECT_TRUE(volume.DriveChecks.empty()) << path[2];
    EXPECT_TRUE(volume.Opened.empty()) << path[2];
    EXPECT_EQ(volume.Reads, 0);
  }
  FakeVolume volume;
  EXPECT_EQ(ReadImageFileVersion(L"", volume.Calls()).Missing, "no-image");
  EXPECT_TRUE(volume.DriveChecks.empty() && volume.Opened.empty());
}

// Only a volume with fixed media is read: a network drive, removable or optical media and a RAM disk
// (whose letter may be anything) are not.
TEST(ReadImageFileVersion, OnlyAFixedVolumeIsOpened) {
  struct Case {
    std::uint32_t type;
    const char* missing;
    std::size_t opens;
  };
  const Case cases[] = {{kDriveFixed, "", 4}, {kDriveRemote, "not-local", 0},
                        {0, "not-local", 0},  {1, "not-local", 0},
                        {2, "not-local", 0},  {5, "not-local", 0},
                        {6, "not-local", 0}};
  for (const Case& c : cases) {
    FakeVolume volume;
    volume.Type = c.type;
    const ImageFileVersion read = ReadImageFileVersion(L"e:\\Tools\\Sub\\tool.exe", volume.Calls());
    EXPECT_EQ(read.Missing, c.missing) << c.type;
    EXPECT_EQ(volume.DriveChecks, std::vector<wchar_t>{L'e'}) << c.type;
    EXPECT_EQ(volume.Opened.size(), c.opens) << c.type;
  }
}

TEST(ReadImageFileVersion, OpensEachStepFromTheRootThenReadsTheFile) {
  FakeVolume volume;
  const ImageFileVersion read = ReadImageFileVersion(L"C:\\Program Files\\App\\app.exe", volume.Calls());
  EXPECT_EQ(read.Version, L"1.2.3.4");
  EXPECT_EQ(read.Missing, "");
  EXPECT_EQ(read.ChangeTime, kStart - 1);
  const std::vector<std::pair<std::wstring, bool>> steps{
      {L"C:", true}, {L"Program Files", true}, {L"App", true}, {L"app.exe", false}};
  EXPECT_EQ(volume.Opened, steps);
  EXPECT_GT(volume.Reads, 0);
}

// Whatever stops one step stops the walk there: nothing beyond it is opened, nothing is read.
TEST(ReadImageFileVersion, AStepThatIsAReparsePointOrWouldWaitStopsTheWalk) {
  struct Case {
    const char* name;
    const wchar_t* step;
    OpenedStep opened;
    const char* missing;
    std::size_t opens;
  };
  const std::uint32_t junction = kAttributeDirectory | kAttributeReparsePoint;
  const Case cases[] = {
      {"a folder turned into a junction",
       L"App",
       {Outcome::kOpened, junction, 0, 0xA0000003},
       "reparse-point",
       3},
      {"the file a symbolic link",
       L"app.exe",
       {Outcome::kOpened, kAttributeReparsePoint, 0, 0xA000000C},
       "reparse-point",
       4},
      {"a reparse point whose tag could not be read",
       L"app.exe",
       {Outcome::kOpened, kAttributeReparsePoint, 0, kReparseTagUnknown},
       "reparse-point",
       4},
      {"an oplocked folder", L"Program Files", {Outcome::kWouldWait, 0, 0}, "would-wait", 2},
      {"an oplocked root", L"C:", {Outcome::kWouldWait, 0, 0}, "would-wait", 1},
      {"a root that cannot be opened", L"C:", {Outcome::kFailed, 0, 0}, "file-unreadable", 1},
      {"an oplocked file", L"app.exe", {Outcome::kWouldWait, 0, 0}, "would-wait", 4},
      {"a folder that cannot be opened", L"App", {Outcome::kFailed, 0, 0}, "file-unreadable", 3},
      {"the file's data offline", L"app.exe", {Outcome::kOpened, kAttributeOffline, 0}, "not-local", 4},
      {"recalled when opened", L"app.exe", {Outcome::kOpened, kAttributeRecallOnOpen, 0}, "not-local", 4},
      {"recalled when read", L"app.exe", {Outcome::kOpened, kAttributeRecallOnDataAccess, 0}, "not-local", 4},
      {"a folder recalled when read",
       L"App",
       {Outcome::kOpened, kAttributeDirectory | kAttributeRecallOnDataAccess, 0},
       "not-local",
       3},
  };
  for (const Case& c : cases) {
    FakeVolume volume;
    volume.Steps[c.step] = c.opened;
    const ImageFileVersion read = ReadImageFileVersion(L"C:\\Program Files\\App\\app.exe", volume.Calls());
    EXPECT_EQ(read.Missing, c.missing) << c.name;
    EXPECT_EQ(read.Version, L"") << c.name;
    EXPECT_EQ(volume.Opened.size(), c.opens) << c.name;
    EXPECT_EQ(volume.Reads, 0) << c.name;
  }
}

// Only a reparse point that names another file or folder stops the read, and data kept elsewhere: a
// compressed system file, a deduplicated one and a hydrated cloud file are read as any file.
TEST(StepRefusal, NameSurrogatesAndDataElsewhereAlone) {
  struct Case {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    const char* refusal;
  };
  const std::uint32_t reparse = kAttributeReparsePoint;
  const Case cases[] = {
      {"a plain file", 0x20, 0, ""},
      {"a junction or mount point", reparse | kAttributeDirectory, 0xA0000003, "reparse-point"},
      {"a symbolic link", reparse, 0xA000000C, "reparse-point"},
      {"a WSL symbolic link", reparse, 0xA000001D, "reparse-point"},
      {"an unknown tag that names another file", reparse, 0x20000001, "reparse-point"},
      {"a tag that could not be read", reparse, kReparseTagUnknown, "reparse-point"},
      {"a compressed system file (WOF)", reparse, 0x80000017, ""},
      {"a deduplicated file", reparse, 0x80000013, ""},
      {"a hydrated cloud file", reparse | 0x80000, 0x9000001A, ""},  // pinned
      {"a cloud file not hydrated", reparse | kAttributeRecallOnDataAccess, 0x9000001A, "not-local"},
      {"a cloud folder listed on open", reparse | kAttributeDirectory | kAttributeRecallOnOpen, 0x9000101A,
       "not-local"},
      {"a storage tier's file, offline", reparse | kAttributeOffline, 0xC0000004, "not-local"},
      {"offline without a reparse point", kAttributeOffline, 0, "not-local"},
      {"a name-surrogate bit without the attribute", 0x20, 0xA000000C, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StepRefusal(c.attributes, c.tag), c.refusal) << c.name;
}

// A compressed, deduplicated or hydrated file is read as any other, whichever step it is.
TEST(ReadImageFileVersion, ReparsePointsThatNameNoOtherFileAreReadThrough) {
  for (const std::uint32_t tag : {0x80000017U, 0x80000013U, 0x9000001AU}) {
    FakeVolume volume;
    volume.Steps[L"app.exe"] = {Outcome::kOpened, kAttributeReparsePoint, kStart - 1, tag};
    volume.Steps[L"App"] = {Outcome::kOpened, kAttributeDirectory | kAttributeReparsePoint, 0, tag};
    const ImageFileVersion read = ReadImageFileVersion(L"C:\\Program Files\\App\\app.exe", volume.Calls());
    EXPECT_EQ(read.Version, L"1.2.3.4") << tag;
    EXPECT_EQ(read.Missing, "") << tag;
  }
}

// The volume's root is reached through the drive letter, never through a reparse point: whatever its
// attributes say (Wine marks its Z: root as one), the walk goes on.
TEST(ReadImageFileVersion, TheRootsAttributesDoNotStopTheWalk) {
  for (const std::uint32_t attributes : {kAttributeDirectory | kAttributeReparsePoint, kAttributeOffline}) {
    FakeVolume volume;
    volume.Steps[L"Z:"] = {Outcome::kOpened, attributes, 0};
    const ImageFileVersion read = ReadImageFileVersion(L"Z:\\work\\app.exe", volume.Calls());
    EXPECT_EQ(read.Version, L"1.2.3.4") << attributes;
    EXPECT_EQ(volume.Opened.size(), 3U) << attributes;
  }
}

TEST(ReadImageFileVersion, AFileWithoutAVersionOrThatCannotBeRead) {
  FakeVolume none;
  none.File.assign(4096, 0);
  const ImageFileVersion noResource = ReadImageFileVersion(L"C:\\x.exe", none.Calls());
  EXPECT_EQ(noResource.Missing, "no-version-resource");
  EXPECT_EQ(noResource.ChangeTime, kStart - 1);

  FakeVolume failing;
  ImageFileCalls calls = failing.Calls();
  calls.Read = [](std::uint64_t, std::uint32_t) { return std::optional<std::vector<unsigned char>>(); };
  EXPECT_EQ(ReadImageFileVersion(L"C:\\x.exe", calls).Missing, "file-unreadable");
}

// A file changed after the process started may not be the one it runs: its version is not given. The
// reasons that say the file was not read stand as they are.
TEST(VersionForProcess, AFileChangedAfterTheStartIsNotTheProcesssVersion) {
  struct Case {
    ImageFileVersion file;
    std::uint64_t start;
    std::wstring version;
    std::string missing;
  };
  const Case cases[] = {
      {{L"1.2.3.4", "", kStart - 1}, kStart, L"1.2.3.4", ""},
      {{L"1.2.3.4", "", kStart}, kStart, L"1.2.3.4", ""},  // within the clock's step: not known to be later
      {{L"1.2.3.4", "", kStart + 1}, kStart, L"", "changed-since-start"},
      {{L"", "no-version-resource", kStart + 1}, kStart, L"", "changed-since-start"},
      {{L"", "no-version-resource", kStart - 1}, kStart, L"", "no-version-resource"},
      {{L"", "not-local", 0}, kStart, L"", "not-local"},
      {{L"", "reparse-point", 0}, kStart, L"", "reparse-point"},
      {{L"", "would-wait", 0}, kStart, L"", "would-wait"},
      {{L"", "file-unreadable", kStart + 1}, kStart, L"", "file-unreadable"},
      {{L"", "no-image", 0}, kStart, L"", "no-image"},
  };
  for (const Case& c : cases) {
    const VersionReading reading = VersionForProcess(c.file, c.start);
    EXPECT_EQ(reading.Version, c.version) << c.file.Missing << " " << c.file.ChangeTime - kStart;
    EXPECT_EQ(reading.Missing, c.missing) << c.file.Missing << " " << c.file.ChangeTime - kStart;
  }
}

TEST(FixedFileVersion, ReadsTheVersionResourceOfEitherImageKind) {
  struct Case {
    const char* name;
    PeImageLayout layout;
    std::wstring version;
  };
  PeImageLayout pe32;
  pe32.Pe32Plus = false;
  PeImageLayout busy;
  busy.NamedTypes = 2;
  busy.TypesBefore = 5;
  PeImageLayout languages;
  languages.Languages = 3;
  PeImageLayout large;
  large.Version[0] = 65535;
  large.Version[1] = 0;
  large.Version[2] = 40000;
  large.Version[3] = 7;
  PeImageLayout otherName;
  otherName.ResourceName = 2;
  PeImageLayout otherType;
  otherType.ResourceType = 6;
  PeImageLayout signature;
  signature.Signature = 0xFEEF04BC;
  PeImageLayout key;
  key.Key = u"VS_VERSION_INFP";
  const Case cases[] = {
      {"PE32+", PeImageLayout{}, L"1.2.3.4"},
      {"PE32", pe32, L"1.2.3.4"},
      {"after named and other types", busy, L"1.2.3.4"},
      {"the first of three languages", languages, L"1.2.3.4"},
      {"each part 16 bits", large, L"65535.0.40000.7"},
      {"a version resource not named 1", otherName, L""},
      {"no version type", otherType, L""},
      {"a wrong signature", signature, L""},
      {"a wrong key", key, L""},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> bytes = BuildPeImage(c.layout).Bytes;
    const ParsedVersion parsed = FixedFileVersion(ReaderOf(bytes));
    EXPECT_EQ(parsed.Version, c.version) << c.name;
    EXPECT_FALSE(parsed.ReadFailed) << c.name;
  }
}

// Each structure the parse follows, broken on its own: no version, and nothing read out of bounds.
TEST(FixedFileVersion, AMalformedImageHasNoVersion) {
  const PeImage image = BuildPeImage();
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    int bytes;  // 2 or 4
  };
  const std::size_t optional = image.OptionalHeaderAt;
  const Case cases[] = {
      {"not MZ", 0, 'N', 2},
      {"the headers beyond the file", 0x3C, 0x7FFFFFF0, 4},
      {"not PE", image.NtHeadersAt, 0x4551, 4},
      {"no sections", image.NtHeadersAt + 6, 0, 2},
      {"more sections than are read", image.NtHeadersAt + 6, 1025, 2},
      {"an optional header too short for the directory", image.NtHeadersAt + 20, 120, 2},
      {"an unknown optional header", optional, 0x107, 2},
      {"two data directories only", optional + 108, 2, 4},
      {"no resources", image.ResourceDirectoryAt, 0, 4},
      {"resources outside every section", image.ResourceDirectoryAt, 0x9000, 4},
      {"the section beyond the file", image.SectionTableAt + 20, 0x100000, 4},
      {"a section without data", image.SectionTableAt + 16, 0, 4},
      {"too many entries in the root", image.ResourcesAt + 14, 0xFFFF, 2},
      {"an empty root", image.ResourcesAt + 14, 0, 2},
      {"the type's entry not a directory", image.ResourcesAt + 16 + 4, 0x18, 4},
      {"the type's directory outside the section", image.ResourcesAt + 16 + 4, 0x80100000, 4},
      {"the version's data beyond its section", image.DataEntryAt, 0x1000 + 0x1F0, 4},
      {"the version's data too short", image.DataEntryAt + 4, 91, 4},
      {"the version's own length too short", image.VersionAt, 91, 2},
      {"its value too short", image.VersionAt + 2, 51, 2},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = image.Bytes;
    if (c.bytes == 2)
      Put16(bytes, c.at, c.value);
    else
      Put32(bytes, c.at, c.value);
    const ParsedVersion parsed = FixedFileVersion(ReaderOf(bytes));
    EXPECT_EQ(parsed.Version, L"") << c.name;
    EXPECT_FALSE(parsed.ReadFailed) << c.name;
  }
  // Cut anywhere, the file has no version: no part is read past its end.
  for (std::size_t size = 0; size < image.VersionAt + 92; size += 7) {
    const std::vector<unsigned char> cut(image.Bytes.begin(),
                                         image.Bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(FixedFileVersion(ReaderOf(cut)).Version, L"") << size;
  }
}

// A read that fails ends the parse: nothing is said of the file, and nothing more is read.
TEST(FixedFileVersion, AFailedReadSaysNothing) {
  const std::vector<unsigned char> bytes = BuildPeImage().Bytes;
  constexpr int kReadsOfAWholeParse = 12;
  for (int failAt = 0; failAt < kReadsOfAWholeParse; ++failAt) {
    int reads = 0;
    const ParsedVersion parsed = FixedFileVersion([&](std::uint64_t offset, std::uint32_t size) {
      if (reads++ == failAt) return std::optional<std::vector<unsigned char>>();
      return ReaderOf(bytes)(offset, size);
    });
    EXPECT_TRUE(parsed.ReadFailed) << failAt;
    EXPECT_EQ(parsed.Version, L"") << failAt;
    EXPECT_EQ(reads, failAt + 1) << failAt;
  }
}

// A file that claims the most it may asks for a bounded number of bytes.
TEST(FixedFileVersion, ReadsABoundedAmount) {
  const PeImage image = BuildPeImage();
  std::vector<unsigned char> bytes = image.Bytes;
  Put16(bytes, image.NtHeadersAt + 6, 1024);
  Put16(bytes, image.NtHeadersAt + 20, 0xFFFF);
  bytes.resize(1 << 20, 0);
  int reads = 0;
  std::uint64_t asked = 0;
  FixedFileVersion(ReaderOf(bytes, &reads, &asked));
  EXPECT_LE(asked, 64U * 1024 + 41U * 1024);
  EXPECT_LE(reads, 4);

  // A resource directory that claims the most entries it can is not read.
  const PeImage claiming = BuildPeImage();
  std::vector<unsigned char> entries = claiming.Bytes;
  Put16(entries, claiming.ResourcesAt + 12, 0xFFFF);
  Put16(entries, claiming.ResourcesAt + 14, 0xFFFF);
  Put32(entries, claiming.SectionTableAt + 8, 0x200000);  // the section as large as the file
  Put32(entries, claiming.SectionTableAt + 16, 0x200000);
  entries.resize(claiming.ResourcesAt + 0x200000, 0);
  std::uint64_t entriesAsked = 0;
  EXPECT_EQ(FixedFileVersion(ReaderOf(entries, nullptr, &entriesAsked)).Version, L"");
  EXPECT_LE(entriesAsked, 1024U);

  int normalReads = 0;
  std::uint64_t normalAsked = 0;
  EXPECT_EQ(FixedFileVersion(ReaderOf(image.Bytes, &normalReads, &normalAsked)).Version, L"1.2.3.4");
  EXPECT_EQ(normalReads, 12);  // headers 4, three directories of 2, the data entry, the version
  EXPECT_LE(normalAsked, 1024U);
}

// Every reason the program gives is one the schema lists: any other would make the report invalid.
TEST(VersionForProcess, EveryReasonIsTheSchemas) {
  std::ifstream file(std::string(METRICS_DOCS_DIR) + "/detailed-report.schema.json");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json schema = nlohmann::json::parse(text.str());
  const nlohmann::json& listed =
      schema["properties"]["agents"]["items"]["properties"]["versionMissing"]["oneOf"][1]["enum"];
  for (const char* reason :
       {version_missing::kNoImage, version_missing::kNoVersionResource, version_missing::kNotLocal,
        version_missing::kReparsePoint, version_missing::kWouldWait, version_missing::kFileUnreadable,
        version_missing::kChangedSinceStart}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), reason), listed.end()) << reason;
  }
}

}  // namespace
