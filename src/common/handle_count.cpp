#include "common/handle_count.h"

#include "common/win32.h"

std::uint32_t CountOpenHandles() {
  DWORD reported = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &reported) && reported != 0) return reported;
  // Wine hands out the lowest free slot, so the table ends where a long run of free slots begins.
  constexpr std::uint32_t kFreeSlotsAtTheEnd = 2048;
  std::uint32_t open = 0;
  std::uint32_t freeInARow = 0;
  for (std::uintptr_t value = 4; freeInARow < kFreeSlotsAtTheEnd; value += 4) {
    DWORD flags = 0;
    // A handle is a small integer in a pointer's clothing: probing one means making it from an integer.
    const auto handle = reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
    if (::GetHandleInformation(handle, &flags)) {
      ++open;
      freeInARow = 0;
    } else {
      ++freeInARow;
    }
  }
  return open;
}
