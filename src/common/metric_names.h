#pragma once

#include <array>

// The catalogue's names: the key of every per-metric table. Plain arrays so that nothing runs
// before wmain (the process-creation metric times our own start-up).
namespace metric_names {
inline constexpr wchar_t kCreateFile[] = L"CreateFile";
inline constexpr wchar_t kCreateProcess[] = L"CreateProcess";
inline constexpr wchar_t kCreateThread[] = L"CreateThread";
inline constexpr wchar_t kCreateWindow[] = L"CreateWindow";
inline constexpr wchar_t kDiskRand[] = L"DiskRand";
inline constexpr wchar_t kDiskSeq[] = L"DiskSeq";
inline constexpr wchar_t kLoadDll[] = L"LoadDLL";
inline constexpr wchar_t kMemory[] = L"Memory";
inline constexpr wchar_t kMessageDispatch[] = L"MessageDispatch";
inline constexpr wchar_t kOpenHandle[] = L"OpenHandle";
inline constexpr wchar_t kRegReadHklm[] = L"RegReadHKLM";
inline constexpr wchar_t kRegWriteHkcu[] = L"RegWriteHKCU";
inline constexpr wchar_t kRegWriteHklm[] = L"RegWriteHKLM";
inline constexpr wchar_t kUdpSend[] = L"UDPSend";
}  // namespace metric_names

inline constexpr std::size_t kCatalogueSize = 14;

// In run order (the plain wide-string order).
inline constexpr std::array<const wchar_t*, kCatalogueSize> kAllMetricNames = {
    metric_names::kCreateFile,   metric_names::kCreateProcess, metric_names::kCreateThread,
    metric_names::kCreateWindow, metric_names::kDiskRand,      metric_names::kDiskSeq,
    metric_names::kLoadDll,      metric_names::kMemory,        metric_names::kMessageDispatch,
    metric_names::kOpenHandle,   metric_names::kRegReadHklm,   metric_names::kRegWriteHkcu,
    metric_names::kRegWriteHklm, metric_names::kUdpSend,
};
