#include "metrics/disk_metrics_win32.h"

#include <gtest/gtest.h>

#include "import_hook.h"
#include "metrics/metric_random.h"

namespace {

// ctest's fixture backs drive T: with a FAT disk image (see tests/make-test-volume.sh).
constexpr wchar_t kImageVolume[] = L"T:";

std::uint64_t HandlePosition(const VolumeReader& reader) {
  LARGE_INTEGER position{};
  ::SetFilePointerEx(reader.Handle.get(), LARGE_INTEGER{}, &position, FILE_CURRENT);
  return static_cast<std::uint64_t>(position.QuadPart);
}

struct ClusterReadRecord {
  std::uint64_t Offset;
  std::uint32_t Bytes;
  bool operator==(const ClusterReadRecord& other) const {
    return Offset == other.Offset && Bytes == other.Bytes;
  }
};
std::vector<ClusterReadRecord> g_reads;

// Reads as the metrics do, noting each read.
void RecordedRead(const VolumeReader& reader, std::uint64_t offset, void* buffer, std::uint32_t byteCount) {
  g_reads.push_back({offset, byteCount});
  ReadAt(reader, offset, buffer, byteCount);
}

TEST(SequentialReadCount, CountCappedAtTheVolumesClusters) {
  struct Case {
    std::int32_t count;
    std::uint32_t totalClusters;
    std::uint32_t reads;
  };
  const Case cases[] = {
      {5, 100, 5},
      {100, 5, 5},
      {100, 100, 100},
      {0, 100, 0},
      {-3, 100, 0},
      {7, 0, 0},
      {2147483647, 4294967295U, 2147483647U},
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SequentialReadCount(c.count, c.totalClusters), c.reads) << c.count << " " << c.totalClusters;
  }
}

class ImageVolume : public testing::Test {
 protected:
  void SetUp() override {
    if (::GetDriveTypeW(L"T:\\") == DRIVE_NO_ROOT_DIR)
      GTEST_SKIP() << "drive T: is not set up (run through ctest)";
    reader_.VolumeName = kImageVolume;
    ASSERT_TRUE(OpenVolume(reader_)) << "the boot sector of the image should be readable";
    geometry_ = GetVolumeGeometry(reader_);
    ASSERT_GT(geometry_.TotalClusters, 0U);
    clusterSize_ = ClusterSize(geometry_);
  }

  VolumeReader reader_;
  VolumeGeometry geometry_;
  std::uint64_t clusterSize_ = 0;
};

// On Windows the system itself holds every mounted volume open for writing: the reader must share
// writing or it is refused everywhere; and it asks for reading only, so a holder that shares no writing
// lets it in too. Wine enforces share modes on the image behind T: as Windows does on a volume.
TEST_F(ImageVolume, OpensBesideHoldersThatWriteOrShareOnlyReading) {
  struct Holder {
    DWORD Access;
    DWORD Share;
  };
  for (const Holder holder : {Holder{GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
                              Holder{GENERIC_READ, FILE_SHARE_READ}}) {
    const UniqueFileHandle held(
        ::CreateFileW(L"\\\\.\\T:", holder.Access, holder.Share, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << ::GetLastError();
    VolumeReader second;
    second.VolumeName = kImageVolume;
    EXPECT_TRUE(OpenVolume(second)) << holder.Access << " " << holder.Share << ": error " << second.Error;
  }
}

TEST_F(ImageVolume, BootSectorCarriesTheSignature) {
  std::vector<unsigned char> sector(512);
  ReadAt(reader_, 0, sector.data(), 512);
  EXPECT_EQ(sector[510], 0x55);
  EXPECT_EQ(sector[511], 0xAA);
}

TEST_F(ImageVolume, DiskSeqReadsWholeClustersFromTheLastDownToZero) {
  g_reads.clear();
  DiskSeq(4, &reader_, RecordedRead);
  const auto size = static_cast<std::uint32_t>(clusterSize_);
  EXPECT_EQ(g_reads,
            (std::vector<ClusterReadRecord>{
                {3 * clusterSize_, size}, {2 * clusterSize_, size}, {clusterSize_, size}, {0, size}}));
}

TEST_F(ImageVolume, DiskRandReadsWholeClustersAtEachDraw) {
  ProcessMetricRandom() = MetricRandom{};
  g_reads.clear();
  DiskRand(3, &reader_, RecordedRead);
  const auto size = static_cast<std::uint32_t>(clusterSize_);
  std::vector<ClusterReadRecord> expected;
  for (const std::uint64_t draw : {41U, 18467U, 6334U})
    expected.push_back({draw % geometry_.TotalClusters * clusterSize_, size});
  EXPECT_EQ(g_reads, expected);
}

TEST_F(ImageVolume, DiskSeqEndsAtClusterZero) {
  ReadAt(reader_, 7 * clusterSize_, std::vector<unsigned char>(clusterSize_).data(),
         static_cast<std::uint32_t>(clusterSize_));
  DiskSeq(3, &reader_);
  EXPECT_EQ(HandlePosition(reader_), clusterSize_);  // the last read was cluster 0
}

TEST_F(ImageVolume, DiskRandReadsAtTheDrawnClusters) {
  ProcessMetricRandom() = MetricRandom{};
  DiskRand(1, &reader_);
  EXPECT_EQ(HandlePosition(reader_), (41 % geometry_.TotalClusters) * clusterSize_ + clusterSize_);
  DiskRand(2, &reader_);  // draws 18467 and 6334
  EXPECT_EQ(HandlePosition(reader_), (6334 % geometry_.TotalClusters) * clusterSize_ + clusterSize_);
  EXPECT_EQ(ProcessMetricRandom().State, [] {
    MetricRandom fresh;
    for (int i = 0; i < 3; ++i) fresh.Next();
    return fresh.State;
  }());
}

TEST_F(ImageVolume, OffsetsBeyondFourGigabytesAreKeptWhole) {
  constexpr std::uint64_t kFiveGiB = 5ULL << 30;
  unsigned char byte = 0;
  ReadAt(reader_, kFiveGiB, &byte, 1);
  EXPECT_EQ(HandlePosition(reader_), kFiveGiB);
}

// What CreateFileW was asked when the volume was opened, noted and then done.
struct VolumeOpenRequest {
  std::wstring Path;
  DWORD Access;
  DWORD Share;
  bool SecurityGiven;
  DWORD Disposition;
  DWORD FlagsAndAttributes;
  bool TemplateGiven;
};
std::vector<VolumeOpenRequest> g_volumeOpens;
const ImportHook* g_createFile = nullptr;

HANDLE WINAPI NoteVolumeOpen(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  g_volumeOpens.push_back(
      {path, access, share, security != nullptr, disposition, flagsAndAttributes, templateFile != nullptr});
  return g_createFile->Original<decltype(&::CreateFileW)>()(path, access, share, security, disposition,
                                                            flagsAndAttributes, templateFile);
}

// The raw volume is opened for reading only, beside every holder that reads or writes it (the system
// holds every mounted volume open for writing), cached, for plain reads: written out, as Windows is asked.
TEST(DiskMetrics, OpensTheRawVolumeToReadBesideItsWriters) {
  const ImportHook hook("kernel32.dll", "CreateFileW", &NoteVolumeOpen);
  ASSERT_TRUE(hook.Hooked());
  g_createFile = &hook;
  g_volumeOpens.clear();
  VolumeReader reader{L"Q:", UniqueFileHandle()};
  EXPECT_FALSE(OpenVolume(reader));
  ASSERT_EQ(g_volumeOpens.size(), 1U);
  const VolumeOpenRequest& open = g_volumeOpens[0];
  EXPECT_EQ(open.Path, L"\\\\.\\Q:");
  EXPECT_EQ(open.Access, 0x80000000U);  // GENERIC_READ
  EXPECT_EQ(open.Share, 3U);            // FILE_SHARE_READ | FILE_SHARE_WRITE
  EXPECT_FALSE(open.SecurityGiven);
  EXPECT_EQ(open.Disposition, 3U);         // OPEN_EXISTING
  EXPECT_EQ(open.FlagsAndAttributes, 1U);  // FILE_ATTRIBUTE_READONLY: neither unbuffered nor overlapped
  EXPECT_FALSE(open.TemplateGiven);
}

const ImportHook* g_freeSpace = nullptr;

// A volume of 200000 clusters of 32 KiB (6.1 GiB) under the name "Q:".
BOOL WINAPI LargeVolumeFreeSpace(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                 LPDWORD freeClusters, LPDWORD totalClusters) {
  if (root == nullptr || std::wstring(root) != L"Q:\\") {
    return g_freeSpace->Original<decltype(&::GetDiskFreeSpaceW)>()(root, sectorsPerCluster, bytesPerSector,
                                                                   freeClusters, totalClusters);
  }
  *sectorsPerCluster = 64;
  *bytesPerSector = 512;
  *freeClusters = 0;
  *totalClusters = 200000;
  return TRUE;
}

std::vector<std::uint64_t> g_offsets;

void NoteOffsetOnly(const VolumeReader&, std::uint64_t offset, void*, std::uint32_t) {
  g_offsets.push_back(offset);
}

// Clusters beyond the first 4 GiB are read where they are, not at an offset wrapped to 32 bits.
TEST(DiskMetrics, DiskSeqReadsBeyondFourGibibytesAtTheTrueOffset) {
  const ImportHook hook("kernel32.dll", "GetDiskFreeSpaceW", &LargeVolumeFreeSpace);
  ASSERT_TRUE(hook.Hooked());
  g_freeSpace = &hook;
  VolumeReader reader{L"Q:", UniqueFileHandle()};
  g_offsets.clear();
  DiskSeq(140000, &reader, NoteOffsetOnly);
  ASSERT_EQ(g_offsets.size(), 140000U);
  EXPECT_EQ(g_offsets.front(), 139999ULL * 32768);  // 4.27 GiB
  EXPECT_EQ(g_offsets.back(), 0U);
}

TEST(DiskMetrics, VolumeThatDoesNotExistReadsNothing) {
  VolumeReader reader{L"Q:", UniqueFileHandle()};
  EXPECT_FALSE(OpenVolume(reader));
  EXPECT_EQ(GetVolumeGeometry(reader).TotalClusters, 0U);
  const std::uint32_t stateBefore = ProcessMetricRandom().State;
  DiskSeq(1000, &reader);
  DiskRand(1000, &reader);
  EXPECT_EQ(ProcessMetricRandom().State, stateBefore);  // returned before drawing
}

}  // namespace
