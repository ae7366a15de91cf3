/*
 * Opens one volume for raw reads, asks the file system for its geometry and reads whole clusters
 * at byte offsets for the two disk metrics. OpenVolume opens the device and then ReadBootSector
 * reads one sector from the fresh handle, which sits at the volume's start. DiskSeq and DiskRand
 * ask for the geometry again on every call, derive the cluster size from it and hand each offset
 * to a ClusterRead (ReadAt unless a test swaps it), which seeks and then reads. The reader's
 * handle and Error field are shared by these calls, and DiskRand draws from the process-wide
 * generator.
 */
#include "metrics/disk_metrics_win32.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "metrics/metric_random.h"

bool OpenVolume(VolumeReader& reader) {
  const std::wstring devicePath = L"\\\\.\\" + reader.VolumeName;
  // Sharing writing as well as reading lets the open succeed beside the system, which holds every
  // mounted volume open for writing.
  reader.Handle.reset(::CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr));
  if (!reader.Handle) {
    reader.Error = ::GetLastError();
    return false;
  }
  return ReadBootSector(reader);
}

bool ReadBootSector(VolumeReader& reader) {
  if (!reader.Handle) return false;
  const VolumeGeometry geometry = GetVolumeGeometry(reader);
  std::vector<unsigned char> sector(geometry.BytesPerSector);
  DWORD bytesRead = 0;
  if (!::ReadFile(reader.Handle.get(), sector.data(), geometry.BytesPerSector, &bytesRead, nullptr)) {
    reader.Error = ::GetLastError();
    if (reader.PrintBootSectorError) std::printf(" Error reading boot sector: %lu\n", reader.Error);
    return false;
  }
  return true;
}

VolumeGeometry GetVolumeGeometry(const VolumeReader& reader) {
  const std::wstring root = reader.VolumeName + L"\\";
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  ::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
  return VolumeGeometry{sectorsPerCluster, bytesPerSector, freeClusters, totalClusters};
}

void ReadAt(const VolumeReader& reader, std::uint64_t offset, void* buffer, std::uint32_t byteCount) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  ::SetFilePointerEx(reader.Handle.get(), position, nullptr, FILE_BEGIN);
  DWORD bytesRead = 0;
  ::ReadFile(reader.Handle.get(), buffer, byteCount, &bytesRead, nullptr);
}

std::uint32_t SequentialReadCount(std::int32_t count, std::uint32_t totalClusters) {
  // A count below 1 reads nothing, as in every other metric's loop.
  if (count <= 0) return 0;
  // Clamped to the volume, for example count 100 on 5 clusters gives 5 reads and count 5 on 100
  // clusters gives 5.
  return std::min(static_cast<std::uint32_t>(count), totalClusters);
}

void DiskSeq(std::int32_t count, VolumeReader* reader, ClusterRead read) {
  const VolumeGeometry geometry = GetVolumeGeometry(*reader);
  const std::uint32_t reads = SequentialReadCount(count, geometry.TotalClusters);
  // Returning here, before the buffer is allocated, is what makes a volume with zero clusters read
  // nothing.
  if (reads == 0) return;
  const std::uint32_t clusterSize = ClusterSize(geometry);
  std::vector<unsigned char> cluster(clusterSize);
  // Counting down from `reads` to 1 makes the last read cluster 0, for example 4 reads of
  // 4096-byte clusters seek to 12288, 8192, 4096 and then 0.
  for (std::uint32_t i = reads; i > 0; --i) {
    // Widening before multiplying keeps large offsets whole, for example cluster 139999 of 32768
    // bytes is offset 4587487232, which 32 bits would wrap.
    read(*reader, static_cast<std::uint64_t>(i - 1) * clusterSize, cluster.data(), clusterSize);
  }
}

void DiskRand(std::int32_t count, VolumeReader* reader, ClusterRead read) {
  const VolumeGeometry geometry = GetVolumeGeometry(*reader);
  // Returning before any draw leaves the generator's state untouched and avoids a modulo by zero.
  if (geometry.TotalClusters == 0) return;
  const std::uint32_t clusterSize = ClusterSize(geometry);
  std::vector<unsigned char> cluster(clusterSize);
  MetricRandom& random = ProcessMetricRandom();
  for (std::int32_t i = 0; i < count; ++i) {
    // Next gives 0 to 32767, so for example a draw of 41 on a 100000-cluster volume reads cluster
    // 41.
    const std::uint32_t index = random.Next() % geometry.TotalClusters;
    read(*reader, static_cast<std::uint64_t>(index) * clusterSize, cluster.data(), clusterSize);
  }
}
