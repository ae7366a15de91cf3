#include "metrics/metric_catalogue_win32.h"

#include "common/metric_names.h"
#include "metrics/disk_metrics_win32.h"
#include "metrics/process_metrics_win32.h"
#include "metrics/system_metrics_win32.h"

namespace {
std::int32_t CountOf(const MetricPlan& plan, const wchar_t* name) {
  auto found = plan.find(name);
  return found == plan.end() ? 0 : found->second;
}
}  // namespace

MetricTable BuildMetricTable(const MetricPlan& plan, VolumeReader* volume, const std::wstring& executablePath,
                             const std::wstring& gdiplusPath, double* selfTimingSlot) {
  namespace names = metric_names;
  const std::wstring* const gdiplus = &gdiplusPath;
  MetricTable table;
  table[names::kCreateFile] = [n = CountOf(plan, names::kCreateFile)] { CreateFileMetric(n); };
  table[names::kCreateProcess] = [n = CountOf(plan, names::kCreateProcess), path = executablePath] {
    CreateProcessMetric(path, n);
  };
  table[names::kCreateThread] = [n = CountOf(plan, names::kCreateThread)] { CreateThreadMetric(n); };
  table[names::kCreateWindow] = [n = CountOf(plan, names::kCreateWindow)] { CreateWindowMetric(n); };
  table[names::kDiskRand] = [n = CountOf(plan, names::kDiskRand), volume] { DiskRand(n, volume); };
  table[names::kDiskSeq] = [n = CountOf(plan, names::kDiskSeq), volume] { DiskSeq(n, volume); };
  table[names::kLoadDll] = [n = CountOf(plan, names::kLoadDll), gdiplus] { LoadDllMetric(n, *gdiplus); };
  table[names::kMemory] = [n = CountOf(plan, names::kMemory)] { MemoryMetric(n); };
  table[names::kMessageDispatch] = [n = CountOf(plan, names::kMessageDispatch), selfTimingSlot] {
    MessageDispatchMetric(n, selfTimingSlot);
  };
  table[names::kOpenHandle] = [n = CountOf(plan, names::kOpenHandle)] { OpenHandleMetric(n); };
  table[names::kRegReadHklm] = [n = CountOf(plan, names::kRegReadHklm)] { RegReadHklmMetric(n); };
  table[names::kRegWriteHkcu] = [n = CountOf(plan, names::kRegWriteHkcu)] { RegWriteHkcuMetric(n); };
  table[names::kRegWriteHklm] = [n = CountOf(plan, names::kRegWriteHklm)] { RegWriteHklmMetric(n); };
  table[names::kUdpSend] = [n = CountOf(plan, names::kUdpSend), selfTimingSlot] {
    UdpSendMetric(n, selfTimingSlot);
  };
  return table;
}

bool IsSelfTimed(const std::wstring& metricName) {
  return metricName == metric_names::kUdpSend || metricName == metric_names::kMessageDispatch;
}
