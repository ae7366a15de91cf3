#pragma once

#include <cstdint>
#include <string>

#include "common/unique_handle_win32.h"

struct VolumeGeometry {
  std::uint32_t SectorsPerCluster = 0;
  std::uint32_t BytesPerSector = 0;
  std::uint32_t FreeClusters = 0;
  std::uint32_t TotalClusters = 0;
};

inline std::uint32_t ClusterSize(const VolumeGeometry& geometry) {
  return geometry.BytesPerSector * geometry.SectorsPerCluster;
}

// Raw read access to one volume ("C:"); the runner keeps its handle open for the whole run.
struct VolumeReader {
  std::wstring VolumeName;
  UniqueFileHandle Handle;
  // The system's error code when the volume could not be opened or its boot sector read.
  unsigned long Error = 0;
  // The boot-sector message goes to standard output unless the report carries it instead.
  bool PrintBootSectorError = true;
};

// Opens "\\\\.\\<volume>" read-only and reads the boot sector; false when either fails.
bool OpenVolume(VolumeReader& reader);
// Reads one sector at the handle's position; prints " Error reading boot sector: %lu\n" on failure.
bool ReadBootSector(VolumeReader& reader);
// GetDiskFreeSpaceW of the volume's root, asked afresh each time; zeros when it fails.
VolumeGeometry GetVolumeGeometry(const VolumeReader& reader);
// Seeks to `offset` from the start and reads `byteCount` bytes; failures are ignored.
void ReadAt(const VolumeReader& reader, std::uint64_t offset, void* buffer, std::uint32_t byteCount);

// How the disk metrics read a cluster: ReadAt, or in tests a reader that also notes the offsets.
using ClusterRead = void (*)(const VolumeReader& reader, std::uint64_t offset, void* buffer,
                             std::uint32_t byteCount);

// DiskSeq's number of reads: the count, at most the volume's clusters, none for a count below 1.
std::uint32_t SequentialReadCount(std::int32_t count, std::uint32_t totalClusters);

// Reads one cluster per iteration: clusters n-1 down to 0, n = SequentialReadCount.
void DiskSeq(std::int32_t count, VolumeReader* reader, ClusterRead read = ReadAt);
// Reads one cluster per iteration at (draw modulo total clusters).
void DiskRand(std::int32_t count, VolumeReader* reader, ClusterRead read = ReadAt);
