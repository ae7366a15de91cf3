/*
 * Gathers the facts a report states about the machine: the processor's brand string from the
 * extended CPUID leaves, the version from ntdll's RtlGetVersion, the processor count, the
 * performance counter's frequency, the geometry of the volume under test, and any emulation layer.
 * ReadMachineFacts calls the two helpers and fills one ReportedMachine. A fact that cannot be read
 * stays zero or empty.
 */
#include "machine/machine_facts_win32.h"

#include <cpuid.h>

#include <cstring>

#include "common/system_function_win32.h"
#include "common/win32.h"

std::string ProcessorModel() {
  constexpr unsigned kFirstBrandLeaf = 0x80000002;
  constexpr unsigned kLastBrandLeaf = 0x80000004;
  // The brand needs three leaves of 16 bytes each, 48 bytes in all; byte 49 stays zero, so the
  // text is always terminated.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) < kLastBrandLeaf) return {};
  char brand[49] = {};
  for (unsigned leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
    unsigned registers[4] = {};
    __get_cpuid(leaf, &registers[0], &registers[1], &registers[2], &registers[3]);
    // Registers are copied in eax, ebx, ecx, edx order, the order the brand's bytes come in, at
    // offset (leaf - first) * 16.
    std::memcpy(brand + std::size_t{leaf - kFirstBrandLeaf} * sizeof(registers), registers,
                sizeof(registers));
  }
  std::string model(brand);
  // The string is padded with spaces, at the front on some processors.
  const std::size_t first = model.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Trims the padding at both ends; an all-space brand has already returned empty.
  model = model.substr(first, model.find_last_not_of(' ') - first + 1);
  std::string printable;
  // Every byte outside printable ASCII becomes '?', so the model is plain ASCII.
  for (char c : model) printable += c >= 0x20 && c < 0x7F ? c : '?';
  return printable;
}

std::string EmulationLayer() {
  // Wine's ntdll says what it is; Windows' has no such function.
  using WineVersionFn = const char*(__cdecl*)();
  const auto wineVersion = SystemFunction<WineVersionFn>(L"ntdll.dll", "wine_get_version");
  // On Windows itself the lookup fails and the result is "".
  if (wineVersion == nullptr) return {};
  const char* version = wineVersion();
  // A null version still yields the prefix with nothing after it.
  return std::string("Wine ") + (version == nullptr ? "" : version);
}

ReportedMachine ReadMachineFacts(const VolumeGeometry& volume) {
  ReportedMachine machine;
  // GetVersionExW reports what an unmanifested program is allowed to see; ntdll tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  if (const auto rtlGetVersion = SystemFunction<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion")) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // Zero is success; on failure the three version fields stay 0.
    if (rtlGetVersion(&version) == 0) {
      machine.WindowsMajor = version.dwMajorVersion;
      machine.WindowsMinor = version.dwMinorVersion;
      machine.WindowsBuild = version.dwBuildNumber;
    }
  }
  machine.ProcessorModel = ProcessorModel();
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  machine.LogicalProcessors = system.dwNumberOfProcessors;
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  machine.TimerFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
  machine.ClusterBytes = ClusterSize(volume);
  machine.TotalClusters = volume.TotalClusters;
  machine.EmulationLayer = EmulationLayer();
  return machine;
}
