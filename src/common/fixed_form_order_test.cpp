#include "common/fixed_form_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/metric_catalogue.h"
#include "fixed_form_metrics.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& joined) {
  std::vector<std::wstring> names;
  for (std::size_t start = 0; start < joined.size();) {
    std::size_t bar = joined.find(L'|', start);
    if (bar == std::wstring::npos) bar = joined.size();
    names.push_back(joined.substr(start, bar - start));
    start = bar + 1;
  }
  return names;
}

// Written out as the program has always printed them: the platform reads the raw form's columns by
// position.
TEST(FixedFormOrder, AsTheFormsHaveAlwaysListedTheMetrics) {
  struct Case {
    std::wstring ran;     // in run order
    std::wstring listed;  // as the forms list them
  };
  const Case cases[] = {
      {L"CreateFile|CreateProcess|CreateThread|CreateWindow|DiskRand|DiskSeq|LoadDLL|Memory|MessageDispatch|"
       L"OpenHandle|RegReadHKLM|RegWriteHKCU|RegWriteHKLM|UDPSend",
       L"OpenHandle|UDPSend|CreateFile|DiskSeq|CreateThread|LoadDLL|DiskRand|RegReadHKLM|CreateProcess|"
       L"RegWriteHKLM|MessageDispatch|CreateWindow|Memory|RegWriteHKCU"},
      // Thirteen: the table never grew, and the order is not the fourteen's without one.
      {L"CreateFile|CreateProcess|CreateThread|CreateWindow|DiskRand|DiskSeq|LoadDLL|Memory|MessageDispatch|"
       L"OpenHandle|RegReadHKLM|RegWriteHKCU|RegWriteHKLM",
       L"CreateFile|CreateProcess|DiskSeq|CreateThread|RegWriteHKLM|CreateWindow|LoadDLL|DiskRand|Memory|"
       L"RegReadHKLM|MessageDispatch|RegWriteHKCU|OpenHandle"},
      // Neither the run order nor the fourteen's order restricted to them.
      {L"CreateProcess|CreateThread|DiskRand|DiskSeq", L"CreateProcess|DiskSeq|CreateThread|DiskRand"},
      {L"CreateFile|CreateWindow|DiskRand|LoadDLL", L"CreateFile|CreateWindow|LoadDLL|DiskRand"},
      {L"Memory|OpenHandle|UDPSend", L"Memory|OpenHandle|UDPSend"},
      {L"CreateProcess|CreateThread", L"CreateProcess|CreateThread"},
      {L"Memory|OpenHandle", L"Memory|OpenHandle"},
      {L"DiskRand|DiskSeq", L"DiskRand|DiskSeq"},
      {L"CreateFile|Memory|UDPSend", L"CreateFile|Memory|UDPSend"},
      {L"UDPSend", L"UDPSend"},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> ran = Split(c.ran);
    EXPECT_EQ(FixedFormOrder(ran), Split(c.listed)) << std::string(c.ran.begin(), c.ran.end());
    std::reverse(ran.begin(), ran.end());  // whatever order they are given in
    EXPECT_EQ(FixedFormOrder(ran), Split(c.listed));
  }
  EXPECT_TRUE(FixedFormOrder({}).empty());
}

TEST(DryRunOrder, AsTheDryRunHasAlwaysListedThePlan) {
  EXPECT_EQ(
      DryRunOrder(FixedFormMetrics()),
      Split(L"CreateThread|DiskSeq|DiskRand|LoadDLL|CreateFile|OpenHandle|RegReadHKLM|CreateWindow|Memory|"
            L"RegWriteHKCU|CreateProcess|MessageDispatch|RegWriteHKLM|UDPSend"));
  EXPECT_TRUE(DryRunOrder({}).empty());
}

// A metric added after the fourteen has no key: it goes after them, and they keep their order.
TEST(FixedFormOrder, NamesWithoutAKeyComeLastInRunOrder) {
  EXPECT_EQ(FixedFormOrder({L"Zeta", L"Memory", L"Alpha", L"OpenHandle"}),
            (std::vector<std::wstring>{L"Memory", L"OpenHandle", L"Alpha", L"Zeta"}));
  EXPECT_EQ(DryRunOrder({L"Zeta", L"Memory", L"Alpha", L"OpenHandle"}),
            (std::vector<std::wstring>{L"Memory", L"OpenHandle", L"Alpha", L"Zeta"}));
}

// The whole catalogue as the forms list it: the fourteen in their recorded order, then every metric
// added since, in run order.
TEST(FixedFormOrder, TheCataloguesAddedMetricsComeAfterTheFourteen) {
  const std::vector<std::wstring> all(kAllMetricNames.begin(), kAllMetricNames.end());
  for (auto order : {&FixedFormOrder, &DryRunOrder}) {
    std::vector<std::wstring> expected = order(FixedFormMetrics());
    for (const std::wstring& name : AddedMetrics()) expected.push_back(name);
    EXPECT_EQ(order(all), expected);
  }
}

#if defined(__GLIBCXX__)
std::u16string Units(const wchar_t* name) {
  std::u16string units;
  for (const wchar_t* unit = name; *unit != L'\0'; ++unit) units += static_cast<char16_t>(*unit);
  return units;
}

std::wstring Wide(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }

// The tables the order comes from, as this standard library lays them out: a hash table keyed by the
// UTF-16 names (std::hash of 16-bit strings hashes the same bytes as the Windows build's of its wide
// strings). Each cycle's times were put in in run order, the totals as the first cycle's walked, and
// the plan in catalogue row order. Every selection of the fourteen is held to the recorded keys here
// (a key is the hash of the name, for the fourteen; a metric added since has none).
TEST(FixedFormOrder, IsTheWalkOfTheTablesItWasTakenFrom) {
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (row.FixedFormKey == 0) continue;
    EXPECT_EQ(std::hash<std::u16string>{}(Units(row.Name)), row.FixedFormKey)
        << std::string(Units(row.Name).begin(), Units(row.Name).end());
  }
  const std::vector<std::wstring> fourteen = FixedFormMetrics();
  ASSERT_EQ(fourteen.size(), 14U);
  for (std::uint32_t selection = 1; selection < (1U << fourteen.size()); ++selection) {
    std::unordered_map<std::u16string, double> times;
    std::vector<std::wstring> ran;
    for (std::size_t i = 0; i < fourteen.size(); ++i) {
      if ((selection >> i & 1U) == 0) continue;
      times[Units(fourteen[i].c_str())] = 1.0;
      ran.push_back(fourteen[i]);
    }
    std::unordered_map<std::u16string, double> totals;
    for (const auto& entry : times) totals[entry.first] += entry.second;
    std::vector<std::wstring> walked;
    walked.reserve(totals.size());
    for (const auto& entry : totals) walked.push_back(Wide(entry.first));
    ASSERT_EQ(FixedFormOrder(ran), walked) << "selection " << selection;
  }
  std::unordered_map<std::u16string, std::int32_t> plan;
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (row.FixedFormKey != 0) plan.emplace(Units(row.Name), 1);
  }
  std::vector<std::wstring> walked;
  walked.reserve(plan.size());
  for (const auto& entry : plan) walked.push_back(Wide(entry.first));
  EXPECT_EQ(DryRunOrder(fourteen), walked);
}
#endif

}  // namespace
