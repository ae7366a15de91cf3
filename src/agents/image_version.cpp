#include "agents/image_version.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A name Windows could hold in one folder and that a path walk may open as it is.
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return std::none_of(name.begin(), name.end(), [](wchar_t c) {
    return static_cast<std::uint32_t>(c) < 0x20 ||
           std::wstring_view(L"/:*?\"<>|").find(c) != std::wstring_view::npos;
  });
}

// The bounds of one PE image's version read. Real images have a handful of sections and resource
// types; anything beyond is not read.
constexpr std::uint32_t kDosHeaderBytes = 64;
constexpr std::uint32_t kNtHeaderOffsetAt = 0x3C;
constexpr std::uint32_t kFileHeaderBytes = 24;  // the signature and the file header
constexpr std::uint32_t kSectionHeaderBytes = 40;
constexpr std::uint32_t kMostSections = 1024;
constexpr std::uint32_t kMostDirectoryEntries = 4096;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// VS_VERSIONINFO: three 16-bit lengths, the key "VS_VERSION_INFO" with its zero, padding to 40, then
// VS_FIXEDFILEINFO (52 bytes), whose file version is at 8 and 12.
constexpr std::uint32_t kVersionKeyAt = 6;
constexpr std::uint32_t kFixedInfoAt = 40;
constexpr std::uint32_t kFixedInfoBytes = 52;
constexpr std::uint32_t kVersionHeadBytes = kFixedInfoAt + kFixedInfoBytes;
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

std::uint32_t U16(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t U32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

struct Section {
  std::uint32_t Address = 0;  // relative virtual address
  std::uint32_t Size = 0;     // the part backed by the file
  std::uint32_t FileOffset = 0;
};

// Reads whole structures: a short read is a malformed file, a failed one ends the parse.
struct ImageReader {
  const FileRead& Read;
  bool Failed = false;

  std::optional<std::vector<unsigned char>> Exactly(std::uint64_t offset, std::uint32_t size) {
    if (Failed) return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes = Read(offset, size);
    if (!bytes) {
      Failed = true;
      return std::nullopt;
    }
    if (bytes->size() < size) return std::nullopt;
    return bytes;
  }
};

std::optional<std::uint64_t> FileOffsetOf(const std::vector<Section>& sections, std::uint64_t address,
                                          std::uint32_t size) {
  for (const Section& section : sections) {
    if (address >= section.Address && address + size <= std::uint64_t{section.Address} + section.Size)
      return std::uint64_t{section.FileOffset} + (address - section.Address);
  }
  return std::nullopt;
}

// The entry of the resource directory at `offset` (from the resources' start) whose id is `id`, or its
// first entry when `id` is empty; the entry's offset field.
std::optional<std::uint32_t> DirectoryEntry(ImageReader& reader, const std::vector<Section>& sections,
                                            std::uint32_t resources, std::uint32_t offset,
                                            std::optional<std::uint32_t> id) {
  const std::optional<std::uint64_t> at = FileOffsetOf(sections, std::uint64_t{resources} + offset, 16);
  if (!at) return std::nullopt;
  const auto header = reader.Exactly(*at, 16);
  if (!header) return std::nullopt;
  const std::uint32_t named = U16(*header, 12);
  const std::uint32_t total = named + U16(*header, 14);
  if (total == 0 || total > kMostDirectoryEntries) return std::nullopt;
  const std::optional<std::uint64_t> entriesAt =
      FileOffsetOf(sections, std::uint64_t{resources} + offset + 16, total * 8);
  if (!entriesAt) return std::nullopt;
  const auto entries = reader.Exactly(*entriesAt, total * 8);
  if (!entries) return std::nullopt;
  if (!id) return U32(*entries, 4);
  for (std::size_t entry = named; entry < total; ++entry) {  // ids follow the named entries
    if (U32(*entries, entry * 8) == *id) return U32(*entries, entry * 8 + 4);
  }
  return std::nullopt;
}

std::wstring VersionOfHead(const std::vector<unsigned char>& head) {
  if (U16(head, 0) < kVersionHeadBytes || U16(head, 2) < kFixedInfoBytes) return {};
  for (std::size_t i = 0; i < std::size(kVersionKey); ++i) {
    if (U16(head, kVersionKeyAt + 2 * i) != static_cast<std::uint32_t>(kVersionKey[i])) return {};
  }
  if (U32(head, kFixedInfoAt) != kFixedInfoSignature) return {};
  const std::uint32_t high = U32(head, kFixedInfoAt + 8);
  const std::uint32_t low = U32(head, kFixedInfoAt + 12);
  return std::to_wstring(high >> 16) + L"." + std::to_wstring(high & 0xFFFF) + L"." +
         std::to_wstring(low >> 16) + L"." + std::to_wstring(low & 0xFFFF);
}

std::wstring VersionOfImage(ImageReader& reader) {
  const auto dos = reader.Exactly(0, kDosHeaderBytes);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return {};
  const std::uint64_t ntAt = U32(*dos, kNtHeaderOffsetAt);
  const auto file = reader.Exactly(ntAt, kFileHeaderBytes);
  if (!file || U32(*file, 0) != 0x4550) return {};  // "PE\0\0"
  const std::uint32_t sectionCount = U16(*file, 6);
  const std::uint32_t optionalBytes = U16(*file, 20);
  if (sectionCount == 0 || sectionCount > kMostSections || optionalBytes < 2) return {};
  const auto optional = reader.Exactly(ntAt + kFileHeaderBytes, optionalBytes);
  if (!optional) return {};
  // The data directories follow the optional header's fixed part, which PE32+ makes 16 bytes longer.
  const std::uint32_t magic = U16(*optional, 0);
  if (magic != 0x10B && magic != 0x20B) return {};
  const std::uint32_t countAt = magic == 0x10B ? 92 : 108;
  const std::uint32_t directoryAt = countAt + 4 + kResourceDirectoryIndex * 8;
  if (optionalBytes < directoryAt + 8 || U32(*optional, countAt) <= kResourceDirectoryIndex) return {};
  const std::uint32_t resources = U32(*optional, directoryAt);
  if (resources == 0) return {};

  const auto table =
      reader.Exactly(ntAt + kFileHeaderBytes + optionalBytes, sectionCount * kSectionHeaderBytes);
  if (!table) return {};
  std::vector<Section> sections;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = std::size_t{i} * kSectionHeaderBytes;
    const std::uint32_t virtualSize = U32(*table, at + 8);
    const std::uint32_t rawSize = U32(*table, at + 16);
    sections.push_back({U32(*table, at + 12), virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize,
                        U32(*table, at + 20)});
  }

  // Type, name, language: two subdirectories, then the data entry.
  const auto byType = DirectoryEntry(reader, sections, resources, 0, kVersionResourceType);
  if (!byType || (*byType & kSubdirectoryFlag) == 0) return {};
  const auto byName =
      DirectoryEntry(reader, sections, resources, *byType & ~kSubdirectoryFlag, kVersionResourceName);
  if (!byName || (*byName & kSubdirectoryFlag) == 0) return {};
  const auto byLanguage =
      DirectoryEntry(reader, sections, resources, *byName & ~kSubdirectoryFlag, std::nullopt);
  if (!byLanguage || (*byLanguage & kSubdirectoryFlag) != 0) return {};
  const std::optional<std::uint64_t> entryAt =
      FileOffsetOf(sections, std::uint64_t{resources} + *byLanguage, 16);
  if (!entryAt) return {};
  const auto entry = reader.Exactly(*entryAt, 16);
  if (!entry || U32(*entry, 4) < kVersionHeadBytes) return {};
  const std::optional<std::uint64_t> dataAt = FileOffsetOf(sections, U32(*entry, 0), kVersionHeadBytes);
  if (!dataAt) return {};
  const auto head = reader.Exactly(*dataAt, kVersionHeadBytes);
  return head ? VersionOfHead(*head) : std::wstring();
}

}  // namespace

std::optional<DrivePath> SplitDrivePath(const std::wstring& path) {
  if (path.size() < 4 || !IsAsciiLetter(path[0]) || path[1] != L':' || path[2] != L'\\') return std::nullopt;
  DrivePath split;
  split.Drive = path[0];
  std::size_t start = 3;
  for (;;) {
    const std::size_t end = path.find(L'\\', start);
    std::wstring name = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!IsPlainName(name)) return std::nullopt;
    if (end == std::wstring::npos) {
      split.File = std::move(name);
      return split;
    }
    split.Folders.push_back(std::move(name));
    start = end + 1;
  }
}

ImageFileVersion ReadImageFileVersion(const std::wstring& imagePath, const ImageFileCalls& calls) {
  ImageFileVersion read;
  if (imagePath.empty()) {
    read.Missing = version_missing::kNoImage;
    return read;
  }
  // Every other form may name another machine, a device, or a path Windows rewrites before opening.
  const std::optional<DrivePath> path = SplitDrivePath(imagePath);
  if (!path || calls.DriveType(path->Drive) != kDriveFixed) {
    read.Missing = version_missing::kNotLocal;
    return read;
  }
  std::vector<std::pair<std::wstring, bool>> steps{{std::wstring{path->Drive, L':'}, true}};
  for (const std::wstring& folder : path->Folders) steps.emplace_back(folder, true);
  steps.emplace_back(path->File, false);
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const OpenedStep opened = calls.OpenStep(steps[step].first, steps[step].second);
    // The root is the volume itself, which the drive letter (a name only administrators define) leads
    // to without a reparse point; its attributes say nothing of the path. (Wine marks the root of its
    // drive Z:, the Linux root reached through a link of the prefix, as a reparse point.)
    const std::uint32_t attributes = step == 0 ? 0 : opened.Attributes;
    if (opened.Result == OpenedStep::Outcome::kWouldWait) {
      read.Missing = version_missing::kWouldWait;
    } else if (opened.Result != OpenedStep::Outcome::kOpened) {
      read.Missing = version_missing::kFileUnreadable;
    } else {
      read.Missing = StepRefusal(attributes, opened.ReparseTag);
    }
    if (!read.Missing.empty()) return read;
    read.ChangeTime = opened.ChangeTime;
  }
  const ParsedVersion parsed = FixedFileVersion(calls.Read);
  read.Version = parsed.Version;
  if (parsed.ReadFailed)
    read.Missing = version_missing::kFileUnreadable;
  else if (parsed.Version.empty())
    read.Missing = version_missing::kNoVersionResource;
  return read;
}

std::string StepRefusal(std::uint32_t attributes, std::uint32_t reparseTag) {
  if ((attributes & kAttributeReparsePoint) != 0 && (reparseTag & kReparseTagNameSurrogate) != 0)
    return version_missing::kReparsePoint;
  // Its data lies elsewhere, and a read would fetch it: a placeholder not yet hydrated, a file moved to
  // another tier of storage.
  if ((attributes & (kAttributeOffline | kAttributeRecallOnOpen | kAttributeRecallOnDataAccess)) != 0)
    return version_missing::kNotLocal;
  return "";
}

VersionReading VersionForProcess(const ImageFileVersion& file, std::uint64_t processStart) {
  const bool opened = file.Missing.empty() || file.Missing == version_missing::kNoVersionResource;
  if (opened && file.ChangeTime > processStart) return {L"", version_missing::kChangedSinceStart};
  return {file.Version, file.Missing};
}

ParsedVersion FixedFileVersion(const FileRead& read) {
  ImageReader reader{read};
  ParsedVersion parsed;
  parsed.Version = VersionOfImage(reader);
  parsed.ReadFailed = reader.Failed;
  if (parsed.ReadFailed) parsed.Version.clear();
  return parsed;
}
