/*
 * Pairs every catalogue metric name with a function that runs its operation, and proves at compile
 * time that the pairs match the catalogue one to one. BuildMetricTable turns each pair into a
 * closure that holds the plan's count for that name and a copy of the context. Later changes to
 * the plan therefore do not reach a built table, but the pointers in the context must stay valid
 * while it is used. IsSelfTimed answers from the catalogue row rather than from this table.
 */
#include "metrics/metric_catalogue_win32.h"

#include "common/metric_catalogue.h"
#include "metrics/disk_metrics_win32.h"
#include "metrics/process_metrics_win32.h"
#include "metrics/system_metrics_win32.h"

namespace {

using OperationFunction = void (*)(std::int32_t count, const MetricContext& context);

// A plain function pointer rather than a std::function keeps the array constexpr, so the
// static_assert below can walk it.
struct MetricBinding {
  const wchar_t* Name;
  OperationFunction Run;
};

// Each catalogue row's operation, paired by name.
namespace names = metric_names;
// Each capture-less lambda converts to OperationFunction and adapts the shared signature to one
// metric's call, using only the context field that metric needs; the LoadDll entry dereferences
// GdiplusPath, so it must not be null when that entry runs.
constexpr MetricBinding kBindings[] = {
    {names::kCreateFile, [](std::int32_t n, const MetricContext&) { CreateFileMetric(n); }},
    {names::kCreateProcess,
     [](std::int32_t n, const MetricContext& context) { CreateProcessMetric(context.ExecutablePath, n); }},
    {names::kCreateThread, [](std::int32_t n, const MetricContext&) { CreateThreadMetric(n); }},
    {names::kCreateWindow, [](std::int32_t n, const MetricContext&) { CreateWindowMetric(n); }},
    {names::kDiskRand, [](std::int32_t n, const MetricContext& context) { DiskRand(n, context.Volume); }},
    {names::kDiskSeq, [](std::int32_t n, const MetricContext& context) { DiskSeq(n, context.Volume); }},
    {names::kLoadDll,
     [](std::int32_t n, const MetricContext& context) { LoadDllMetric(n, *context.GdiplusPath); }},
    {names::kMemory, [](std::int32_t n, const MetricContext&) { MemoryMetric(n); }},
    {names::kMessageDispatch,
     [](std::int32_t n, const MetricContext& context) { MessageDispatchMetric(n, context.SelfTimingSlot); }},
    {names::kOpenHandle, [](std::int32_t n, const MetricContext&) { OpenHandleMetric(n); }},
    {names::kRegReadHklm, [](std::int32_t n, const MetricContext&) { RegReadHklmMetric(n); }},
    {names::kRegWriteHkcu, [](std::int32_t n, const MetricContext&) { RegWriteHkcuMetric(n); }},
    {names::kRegWriteHklm, [](std::int32_t n, const MetricContext&) { RegWriteHklmMetric(n); }},
    {names::kUdpSend,
     [](std::int32_t n, const MetricContext& context) { UdpSendMetric(n, context.SelfTimingSlot); }},
};

// The size check plus "exactly one non-null binding per row" rejects a missing, duplicated or
// unknown name at build time.
constexpr bool EveryRowBoundOnce() {
  if (std::size(kBindings) != kCatalogueSize) return false;
  for (const MetricDefinition& row : kMetricCatalogue) {
    int bindings = 0;
    for (const MetricBinding& binding : kBindings) {
      if (catalogue_detail::Compare(row.Name, binding.Name) == 0 && binding.Run != nullptr) ++bindings;
    }
    if (bindings != 1) return false;
  }
  return true;
}
static_assert(EveryRowBoundOnce(), "every catalogue row needs exactly one operation here");

// A name the plan lacks counts 0, so its operation runs no iteration.
std::int32_t CountOf(const MetricPlan& plan, const wchar_t* name) {
  auto found = plan.find(name);
  return found == plan.end() ? 0 : found->second;
}

}  // namespace

MetricTable BuildMetricTable(const MetricPlan& plan, const MetricContext& context) {
  MetricTable table;
  for (const MetricBinding& binding : kBindings) {
    // The count is looked up now and the context copied into the closure, so the table keeps the
    // plan's value from its build time.
    table[binding.Name] = [run = binding.Run, count = CountOf(plan, binding.Name), context] {
      run(count, context);
    };
  }
  return table;
}

// A name outside the catalogue is never self-timed.
bool IsSelfTimed(const std::wstring& metricName) {
  const MetricDefinition* row = FindMetric(metricName.c_str());
  return row != nullptr && row->SelfTimed;
}
