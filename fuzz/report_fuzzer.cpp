// The tabular form and the summary must always parse as JSON, whatever the times, weights, counts and
// agents' image paths are. Metric names are catalogue names, as the cycle runner only ever records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/metric_names.h"
#include "json_check.h"
#include "rendered.h"
#include "report/reports.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
  template <typename T>
  T Value() {
    T value{};
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = Byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::wstring Text() {
    std::wstring text(Byte() % 24, L'\0');
    for (wchar_t& unit : text) unit = static_cast<wchar_t>(Value<std::uint16_t>());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  MetricTotals totals;
  AgentWeights weights;
  CorrelationCounts counts(input.Byte() % 15);
  std::unordered_map<std::uint32_t, std::wstring> images;
  const std::int32_t cycles = 4 + input.Byte() % 8;
  for (int n = input.Byte() % 15; n > 0; --n)
    totals[kAllMetricNames[input.Byte() % kCatalogueSize]] = input.Value<double>();
  // Agents can only have passed at a metric position when some metric ran.
  for (int n = totals.empty() ? 0 : input.Byte() % 8; n > 0 && !input.Empty(); --n) {
    const auto id = input.Value<std::uint32_t>();
    weights[id] = input.Value<double>();
    images[id] = input.Text();
    if (!counts.empty()) counts[input.Byte() % counts.size()][id] = input.Value<std::int32_t>();
  }
  const ImageNameLookup imageOf = [&images](std::uint32_t id) { return images[id]; };

  const std::string tabular =
      Rendered([&](OutputStream& out) { WriteTabularReport(out, totals, weights, counts, cycles, imageOf); });
  const std::string summary = Rendered([&](OutputStream& out) { WriteJsonSummary(out, totals); });
  if (!IsValidJson(tabular) || !IsValidJson(summary)) __builtin_trap();
  return 0;
}
