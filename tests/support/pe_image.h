#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A small PE image built byte by byte, for the tests and the fuzzer of the version read: headers, one
// section, and in it a resource directory holding one version resource.
struct PeImageLayout {
  bool Pe32Plus = true;
  std::uint16_t Version[4] = {1, 2, 3, 4};
  std::uint32_t ResourceType = 16;  // RT_VERSION
  std::uint32_t ResourceName = 1;   // VS_VERSION_INFO
  std::uint32_t NamedTypes = 0;     // named resource types, listed before the ids
  std::uint32_t TypesBefore = 0;    // other resource types with lower ids (icons, ...)
  std::uint32_t Languages = 1;  // each language's version is the first one's with 100 added to its last part
  std::uint32_t Signature = 0xFEEF04BD;
  std::u16string Key = u"VS_VERSION_INFO";
};

struct PeImage {
  std::vector<unsigned char> Bytes;
  // Where the parts are in the file, for tests that break one of them.
  std::size_t NtHeadersAt = 0;
  std::size_t OptionalHeaderAt = 0;
  std::size_t ResourceDirectoryAt = 0;  // the data directory entry of the resources
  std::size_t SectionTableAt = 0;
  std::size_t ResourcesAt = 0;  // the section's data: the resource directory's root
  std::size_t DataEntryAt = 0;
  std::size_t VersionAt = 0;
};

PeImage BuildPeImage(const PeImageLayout& layout = {});

// Little-endian writes into a built image.
void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value);
void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value);
