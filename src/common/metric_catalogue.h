#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/metric_plan.h"

// The catalogue of metrics: the one place a metric is declared. Everything else (the list of names,
// the run order, the catalogue's size, the base counts of the plan, which metrics time themselves) is
// derived from this table; the metric's operation is paired with its row by name in
// metrics/metric_catalogue_win32.cpp, and the build fails when a row has none.
//
// Adding a metric: a row at the end here (with no fixed-form key), its operation there, its name in the
// detailed report's schema (a test compares the two), and, if code must name it, a constant below.

// Names the code refers to. Plain arrays, so that nothing runs before wmain (the process-creation
// metric times our own start-up).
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

struct MetricDefinition {
  const wchar_t* Name = nullptr;
  std::int32_t NormalCount = 0;     // iterations per cycle at scale factor 1
  std::int32_t DetectionCount = 0;  // the same in detection mode ("-det")
  bool SelfTimed = false;           // measures its own time, leaving out its setup
  bool ReadsVolume = false;         // reads the raw volume under test
  // Where the fixed forms and the dry run place the metric (common/fixed_form_order.h); 0 for a metric
  // added after the fourteen, which those forms list after them.
  std::uint64_t FixedFormKey = 0;
};

// The rows keep their order and a new one goes at the end: the dry run places the metrics as they are
// put in in this order (common/fixed_form_order.h). The run order is the names' order, derived below.
// clang-format off
inline constexpr MetricDefinition kMetricCatalogue[] = {
    // name                          normal  detection  self-timed  reads volume  fixed-form key
    {metric_names::kDiskSeq,          1,      25000,     false,      true,         0x22eea3f34541d8ceULL},
    {metric_names::kDiskRand,         1,      25000,     false,      true,         0x6fb8c52b6c9c1554ULL},
    {metric_names::kLoadDll,          1,      2500,      false,      false,        0x57f0fdf25424f46dULL},
    {metric_names::kCreateFile,       1,      25000,     false,      false,        0xee28738327a27357ULL},
    {metric_names::kOpenHandle,       100,    500000,    false,      false,        0xacfc256cddeca676ULL},
    {metric_names::kMemory,           1,      5000,      false,      false,        0x3f22f72cbe9a7588ULL},
    {metric_names::kRegReadHklm,      100,    500000,    false,      false,        0xc28775e2df0a6a52ULL},
    {metric_names::kRegWriteHkcu,     100,    250000,    false,      false,        0xe6af4f95a06964e0ULL},
    {metric_names::kRegWriteHklm,     100,    250000,    false,      false,        0xbcc32d56df0fb987ULL},
    {metric_names::kUdpSend,          1,      250000,    true,       false,        0x1eb475d0fc942a85ULL},
    {metric_names::kCreateProcess,    1,      125,       false,      false,        0xa09775b5a9f66f76ULL},
    {metric_names::kCreateWindow,     1,      250,       false,      false,        0x8c2f61334e790ee8ULL},
    {metric_names::kMessageDispatch,  1,      250000,    true,       false,        0xebead42bfe5dd759ULL},
    {metric_names::kCreateThread,     1,      20000,     false,      false,        0x251b498117c62ce2ULL},
};
// clang-format on

inline constexpr std::size_t kCatalogueSize = std::size(kMetricCatalogue);

namespace catalogue_detail {

// The plain wide-string order, as std::wstring's less-than compares.
constexpr int Compare(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == L'\0') return 0;
  }
}

constexpr bool IsFilled(const MetricDefinition& row) {
  return row.Name != nullptr && row.Name[0] != L'\0' && row.NormalCount >= 1 && row.DetectionCount >= 1;
}

constexpr std::array<const wchar_t*, kCatalogueSize> NamesInRunOrder() {
  std::array<const wchar_t*, kCatalogueSize> names{};
  for (std::size_t i = 0; i < kCatalogueSize; ++i) {
    const wchar_t* name = kMetricCatalogue[i].Name;
    std::size_t at = i;
    for (; at > 0 && Compare(name, names[at - 1]) < 0; --at) names[at] = names[at - 1];
    names[at] = name;
  }
  return names;
}

constexpr bool EveryRowFilledAndNamedOnce() {
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (!IsFilled(row)) return false;
  }
  const auto names = NamesInRunOrder();
  for (std::size_t i = 1; i < kCatalogueSize; ++i) {
    if (Compare(names[i - 1], names[i]) == 0) return false;
  }
  return true;
}

}  // namespace catalogue_detail

static_assert(catalogue_detail::EveryRowFilledAndNamedOnce(),
              "every catalogue row needs a name of its own and both counts of at least 1");

// Every metric's name in run order: the plain wide-string order of the names.
inline constexpr std::array<const wchar_t*, kCatalogueSize> kAllMetricNames =
    catalogue_detail::NamesInRunOrder();

// The row of `name`, or null when it is not a metric of the catalogue.
inline const MetricDefinition* FindMetric(const wchar_t* name) {
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (catalogue_detail::Compare(row.Name, name) == 0) return &row;
  }
  return nullptr;
}

// The catalogue's metrics that `selection` names (every one when it is empty), in run order. A name
// outside the catalogue names no metric: it runs nothing and counts for nothing.
inline std::vector<std::wstring> MetricsInRunOrder(const MetricSelection& selection) {
  std::vector<std::wstring> order;
  for (const wchar_t* name : kAllMetricNames) {
    if (selection.empty() || selection.count(name) == 1) order.emplace_back(name);
  }
  return order;
}
