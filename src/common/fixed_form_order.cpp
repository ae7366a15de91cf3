#include "common/fixed_form_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/metric_catalogue.h"

namespace {

// The tables had 13 buckets while they held up to 13 entries, and 29 from the 14th on.
constexpr std::size_t kSmallTableBuckets = 13;
constexpr std::size_t kLargeTableBuckets = 29;

constexpr std::size_t KeyedRows() {
  std::size_t keyed = 0;
  for (const MetricDefinition& row : kMetricCatalogue) keyed += row.FixedFormKey != 0 ? 1 : 0;
  return keyed;
}
static_assert(KeyedRows() <= kLargeTableBuckets, "the keyed rows are the fourteen metrics of old");

std::size_t BucketsFor(std::size_t entries) {
  return entries <= kSmallTableBuckets ? kSmallTableBuckets : kLargeTableBuckets;
}

struct Entry {
  std::wstring Name;
  std::uint64_t Key = 0;
};

// An entry goes in first among the entries of its bucket or, when its bucket has none, first of all.
void Place(std::vector<Entry>& walk, const Entry& entry, std::size_t buckets) {
  auto sameBucket = std::find_if(walk.begin(), walk.end(), [&](const Entry& other) {
    return other.Key % buckets == entry.Key % buckets;
  });
  walk.insert(sameBucket == walk.end() ? walk.begin() : sameBucket, entry);
}

// The walk order of a table the entries were put in in `inserted` order. When the table grew, it took
// its entries in their walk order and placed each again with the new bucket count.
std::vector<Entry> WalkAfterInserting(const std::vector<Entry>& inserted) {
  std::vector<Entry> walk;
  std::size_t buckets = kSmallTableBuckets;
  for (std::size_t count = 0; count < inserted.size(); ++count) {
    if (BucketsFor(count + 1) != buckets) {
      buckets = BucketsFor(count + 1);
      std::vector<Entry> grown;
      for (const Entry& entry : walk) Place(grown, entry, buckets);
      walk = std::move(grown);
    }
    Place(walk, inserted[count], buckets);
  }
  return walk;
}

std::uint64_t KeyOf(const std::wstring& name) {
  const MetricDefinition* row = FindMetric(name.c_str());
  return row == nullptr ? 0 : row->FixedFormKey;
}

// The keyed names in `order` as entries, the rest in plain order.
void Split(const std::vector<std::wstring>& order, std::vector<Entry>& keyed,
           std::vector<std::wstring>& rest) {
  for (const std::wstring& name : order) {
    const std::uint64_t key = KeyOf(name);
    if (key != 0) {
      keyed.push_back({name, key});
    } else {
      rest.push_back(name);
    }
  }
  std::sort(rest.begin(), rest.end());
}

std::vector<std::wstring> Names(const std::vector<Entry>& walk, const std::vector<std::wstring>& rest) {
  std::vector<std::wstring> names;
  names.reserve(walk.size() + rest.size());
  for (const Entry& entry : walk) names.push_back(entry.Name);
  names.insert(names.end(), rest.begin(), rest.end());
  return names;
}

}  // namespace

std::vector<std::wstring> FixedFormOrder(const std::vector<std::wstring>& metrics) {
  // A cycle's times were put in in run order (the names' order); the totals were then put in as the
  // first cycle's table walked.
  std::vector<std::wstring> runOrder = metrics;
  std::sort(runOrder.begin(), runOrder.end());
  std::vector<Entry> keyed;
  std::vector<std::wstring> rest;
  Split(runOrder, keyed, rest);
  return Names(WalkAfterInserting(WalkAfterInserting(keyed)), rest);
}

std::vector<std::wstring> DryRunOrder(const std::vector<std::wstring>& metrics) {
  // The plan was put in in the catalogue's row order.
  std::vector<std::wstring> rowOrder;
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (std::find(metrics.begin(), metrics.end(), row.Name) != metrics.end()) rowOrder.emplace_back(row.Name);
  }
  std::vector<Entry> keyed;
  std::vector<std::wstring> rest;
  Split(rowOrder, keyed, rest);
  for (const std::wstring& name : metrics) {
    if (FindMetric(name.c_str()) == nullptr) rest.push_back(name);
  }
  std::sort(rest.begin(), rest.end());
  return Names(WalkAfterInserting(keyed), rest);
}
