/*
 * Builds in memory a minimal PE file whose single .rsrc section holds a resource tree leading to
 * one or more version-information blocks. It returns the file offsets of the parts so that tests
 * can alter them. BuildPeImage first lays out the resource bytes, working out each part's offset
 * from the PeImageLayout counts, then writes the headers around them. Put16 and Put32 write
 * little-endian values.
 */
#include "pe_image.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t kSectionAddress = 0x1000;
constexpr std::size_t kSectionFileOffset = 0x400;
// The high bit marks a resource entry's offset as pointing to another directory rather than to a
// data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000;

// Rounds up to a multiple: Align(180, 0x200) is 512.
std::size_t Align(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

// One resource directory with `named` named entries, then the id entries given, each (id, offset).
std::vector<unsigned char> Directory(std::uint32_t named,
                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ids) {
  // Each directory has a 16-byte header with the named-entry count at 12 and the id-entry count at
  // 14, then 8 bytes per entry with named entries first.
  std::vector<unsigned char> bytes(16 + 8 * (named + ids.size()), 0);
  Put16(bytes, 12, named);
  Put16(bytes, 14, static_cast<std::uint32_t>(ids.size()));
  std::size_t at = 16;
  for (std::uint32_t i = 0; i < named; ++i, at += 8) {
    Put32(bytes, at, kSubdirectory | 0x7000);  // a name elsewhere, never read
    Put32(bytes, at + 4, kSubdirectory | 0x7100);
  }
  for (const auto& [id, offset] : ids) {
    Put32(bytes, at, id);
    Put32(bytes, at + 4, offset);
    at += 8;
  }
  return bytes;
}

std::vector<unsigned char> VersionInfo(const PeImageLayout& layout, std::uint16_t last) {
  // The block is 92 bytes: a 52-byte fixed-info value starting at offset 40, after the length, the
  // value length and the key.
  std::vector<unsigned char> bytes(92, 0);
  Put16(bytes, 0, 92);
  Put16(bytes, 2, 52);
  // The key goes at offset 6. The bound stops it before offset 40, so at most 17 units are copied.
  for (std::size_t i = 0; i < layout.Key.size() && 6 + 2 * i + 1 < 40; ++i)
    Put16(bytes, 6 + 2 * i, layout.Key[i]);
  Put32(bytes, 40, layout.Signature);
  Put32(bytes, 44, 0x10000);
  // Each 32-bit word holds two version parts, the first part in its high half.
  Put32(bytes, 48, static_cast<std::uint32_t>(layout.Version[0]) << 16 | layout.Version[1]);
  Put32(bytes, 52, static_cast<std::uint32_t>(layout.Version[2]) << 16 | last);
  return bytes;
}

}  // namespace

void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at) = static_cast<unsigned char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

PeImage BuildPeImage(const PeImageLayout& layout) {
  PeImage image;
  // The resources: root (types), the version type's names, its languages, the data entries, the data.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
  for (std::uint32_t i = 0; i < layout.TypesBefore; ++i)
    types.emplace_back(3 + i % 13, kSubdirectory | 0x7200);
  // The +1 counts the version type's own entry, which is added last.
  const std::size_t rootBytes = 16 + 8 * (layout.NamedTypes + types.size() + 1);
  const std::size_t namesAt = rootBytes;
  // The name directory holds one id entry, 16 + 8 bytes. Example with one language and no filler:
  // names at 24, languages at 48, entries at 72, data at 88, for 180 bytes in all.
  const std::size_t languagesAt = namesAt + 24;
  const std::size_t entriesAt = languagesAt + 16 + 8 * layout.Languages;
  const std::size_t dataAt = entriesAt + 16 * layout.Languages;
  types.emplace_back(layout.ResourceType, kSubdirectory | static_cast<std::uint32_t>(namesAt));
  std::vector<unsigned char> resources = Directory(layout.NamedTypes, types);
  const std::vector<unsigned char> names =
      Directory(0, {{layout.ResourceName, kSubdirectory | static_cast<std::uint32_t>(languagesAt)}});
  resources.insert(resources.end(), names.begin(), names.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> languages;
  for (std::uint32_t i = 0; i < layout.Languages; ++i)
    languages.emplace_back(0x409 + i, static_cast<std::uint32_t>(entriesAt + 16 * i));
  const std::vector<unsigned char> byLanguage = Directory(0, languages);
  resources.insert(resources.end(), byLanguage.begin(), byLanguage.end());
  for (std::uint32_t i = 0; i < layout.Languages; ++i) {
    std::vector<unsigned char> entry(16, 0);
    // A data entry holds an address, not a file offset: the section address plus the block's place
    // in the section.
    Put32(entry, 0, kSectionAddress + static_cast<std::uint32_t>(dataAt + 92 * i));
    Put32(entry, 4, 92);
    resources.insert(resources.end(), entry.begin(), entry.end());
  }
  for (std::uint32_t i = 0; i < layout.Languages; ++i) {
    const std::vector<unsigned char> version =
        VersionInfo(layout, static_cast<std::uint16_t>(layout.Version[3] + 100 * i));
    resources.insert(resources.end(), version.begin(), version.end());
  }

  const std::size_t ntAt = 0x40;
  const std::size_t optionalBytes = layout.Pe32Plus ? 240 : 224;
  // Optional-header sizes and the offset of NumberOfRvaAndSizes differ between PE32+ and PE32.
  const std::size_t countAt = layout.Pe32Plus ? 108 : 92;
  const std::size_t rawBytes = Align(resources.size(), 0x200);
  std::vector<unsigned char>& bytes = image.Bytes;
  bytes.assign(kSectionFileOffset + rawBytes, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // Offset 0x3C holds the file offset of the NT headers.
  Put32(bytes, 0x3C, static_cast<std::uint32_t>(ntAt));
  Put32(bytes, ntAt, 0x4550);
  Put16(bytes, ntAt + 4, layout.Pe32Plus ? 0x8664 : 0x14C);
  Put16(bytes, ntAt + 6, 1);
  Put16(bytes, ntAt + 20, static_cast<std::uint32_t>(optionalBytes));
  const std::size_t optionalAt = ntAt + 24;
  Put16(bytes, optionalAt, layout.Pe32Plus ? 0x20B : 0x10B);
  Put32(bytes, optionalAt + countAt, 16);
  // The data directories follow the count at 8 bytes each, and the resource directory is index 2.
  const std::size_t directoryAt = optionalAt + countAt + 4 + 2 * 8;
  Put32(bytes, directoryAt, kSectionAddress);
  Put32(bytes, directoryAt + 4, static_cast<std::uint32_t>(resources.size()));
  const std::size_t tableAt = optionalAt + optionalBytes;
  const char name[] = ".rsrc";
  // The name is copied without its terminator. The rest of the 8-byte field stays zero.
  for (std::size_t i = 0; i + 1 < sizeof(name); ++i) bytes[tableAt + i] = static_cast<unsigned char>(name[i]);
  Put32(bytes, tableAt + 8, static_cast<std::uint32_t>(resources.size()));
  Put32(bytes, tableAt + 12, kSectionAddress);
  Put32(bytes, tableAt + 16, static_cast<std::uint32_t>(rawBytes));
  Put32(bytes, tableAt + 20, static_cast<std::uint32_t>(kSectionFileOffset));
  std::copy(resources.begin(), resources.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(kSectionFileOffset));

  // All returned positions are file offsets into Bytes.
  image.NtHeadersAt = ntAt;
  image.OptionalHeaderAt = optionalAt;
  image.ResourceDirectoryAt = directoryAt;
  image.SectionTableAt = tableAt;
  image.ResourcesAt = kSectionFileOffset;
  image.DataEntryAt = kSectionFileOffset + entriesAt;
  image.VersionAt = kSectionFileOffset + dataAt;
  return image;
}
