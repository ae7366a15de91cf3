#include "common/metric_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixed_form_metrics.h"

namespace {

std::string Narrow(const wchar_t* name) { return std::string(name, name + std::wcslen(name)); }

TEST(MetricCatalogue, RunOrderIsTheNamesOrder) {
  std::vector<std::wstring> names(kAllMetricNames.begin(), kAllMetricNames.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), kCatalogueSize);
  const std::vector<std::wstring> fourteen = FixedFormMetrics();
  EXPECT_TRUE(std::is_sorted(fourteen.begin(), fourteen.end()));
  EXPECT_EQ(fourteen.front(), L"CreateFile");
  EXPECT_EQ(fourteen.back(), L"UDPSend");
  // "m" sorts before "s": Memory right before MessageDispatch.
  EXPECT_EQ(std::find(fourteen.begin(), fourteen.end(), L"MessageDispatch") -
                std::find(fourteen.begin(), fourteen.end(), L"Memory"),
            1);
  const MetricDefinition* udpSend = FindMetric(L"UDPSend");
  ASSERT_NE(udpSend, nullptr);
  EXPECT_TRUE(udpSend->SelfTimed);
  EXPECT_EQ(FindMetric(L"memory"), nullptr);  // compared exactly, case included
}

// The fixed forms' order is recorded for the fourteen metrics they have always listed, by their keys; a
// metric added since has none, and its row follows theirs.
TEST(MetricCatalogue, TheFourteenKeyedRowsComeFirst) {
  std::size_t keyed = 0;
  for (const MetricDefinition& row : kMetricCatalogue) {
    if (row.FixedFormKey == 0) break;
    ++keyed;
  }
  EXPECT_EQ(keyed, 14U);
  EXPECT_EQ(FixedFormMetrics().size(), 14U);
  EXPECT_EQ(FixedFormMetrics().size() + AddedMetrics().size(), kCatalogueSize);
}

TEST(MetricsInRunOrder, SelectionInCatalogueOrder) {
  EXPECT_EQ(MetricsInRunOrder({}).size(), kCatalogueSize);
  EXPECT_EQ(MetricsInRunOrder({L"Memory", L"DiskSeq", L"Nope", L"memory"}),
            (std::vector<std::wstring>{L"DiskSeq", L"Memory"}));
}

// The detailed report's schema lists the catalogue's names: a metric added to the one and not the
// other would make every report of it invalid.
TEST(MetricCatalogue, TheSchemasNamesAreTheCatalogues) {
  for (const char* schemaFile : {"detailed-report.schema.json"}) {
    std::ifstream file(std::string(METRICS_DOCS_DIR) + "/" + schemaFile);
    ASSERT_TRUE(file) << schemaFile;
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json schema = nlohmann::json::parse(text.str());
    std::vector<std::string> listed;
    for (const auto& name : schema["$defs"]["metricName"]["enum"]) listed.push_back(name.get<std::string>());
    std::vector<std::string> catalogue;
    for (const wchar_t* name : kAllMetricNames) catalogue.push_back(Narrow(name));
    EXPECT_EQ(listed, catalogue) << schemaFile;
  }
}

}  // namespace
