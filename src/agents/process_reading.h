#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One process's counters as the system-wide process reading gives them. Times in 100 ns units; the
// create time counts from 1601 as a FILETIME does.
struct ProcessCounters {
  std::uint32_t ProcessId = 0;
  std::uint64_t CreateTime = 0;
  std::uint64_t UserTime = 0;
  std::uint64_t KernelTime = 0;
  std::uint64_t IoOperations = 0;  // read + write + other operations, never bytes
};

// Where the 64-bit process record of the reading keeps what the sampler files (the record is 256 bytes,
// its threads follow it); every other member is left alone.
namespace process_record {
inline constexpr std::size_t kNextEntryOffset = 0x00;  // 32-bit; 0 on the last record
inline constexpr std::size_t kCreateTime = 0x20;
inline constexpr std::size_t kUserTime = 0x28;
inline constexpr std::size_t kKernelTime = 0x30;
inline constexpr std::size_t kProcessId = 0x50;  // a HANDLE-sized id
inline constexpr std::size_t kReadOperationCount = 0xD0;
inline constexpr std::size_t kWriteOperationCount = 0xD8;
inline constexpr std::size_t kOtherOperationCount = 0xE0;
inline constexpr std::size_t kSize = 0x100;
}  // namespace process_record

// Replaces `processes` by the records of the first `size` bytes of a reading, ordered by id, keeping the
// vector's storage. A record that would reach past the end, or a chain that leads backwards, ends the
// walk: the records before it stay and the result is false, a reading not to be trusted.
bool ParseProcessReading(const unsigned char* data, std::size_t size,
                         std::vector<ProcessCounters>& processes);

// The record of `processId` in a parsed reading, or nullptr where the reading has none.
const ProcessCounters* FindProcess(const std::vector<ProcessCounters>& processes, std::uint32_t processId);
