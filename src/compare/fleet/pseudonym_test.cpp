#include "compare/fleet/pseudonym.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "compare/command/compare_command.h"
#include "compare/reading/report_files.h"
#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// RFC 4231's test cases: a key shorter than a block, one of a block's size and more, one longer than a
// block (hashed first), and data longer than a block.
TEST(HmacSha256, RfcTestVectors) {
  struct Case {
    std::string key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(HmacSha256(c.key, c.data)), c.mac) << c.data;
}

// Without a key the names stay; with one, each is its pseudonym, stable under one key, another under
// another, and the source still leads with its endpoint's.
TEST(FleetNamesOf, PseudonymsUnderAKey) {
  const FleetNames plain = FleetNamesOf("endpoint-001/2026-12-13.json", "fleet/endpoint-001", "");
  EXPECT_EQ(plain.Source, "endpoint-001/2026-12-13.json");
  EXPECT_EQ(plain.Endpoint, "fleet/endpoint-001");

  const std::string key(32, 'k');
  const FleetNames named = FleetNamesOf("endpoint-001/2026-12-13.json", "fleet/endpoint-001", key);
  EXPECT_EQ(named.Endpoint, Pseudonym(key, "endpoint\nfleet/endpoint-001"));
  EXPECT_EQ(named.Source, named.Endpoint + "/" + Pseudonym(key, "source\nendpoint-001/2026-12-13.json"));
  EXPECT_EQ(named.Endpoint.size(), 32U);
  EXPECT_EQ(named.Endpoint.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(FleetNamesOf("endpoint-001/2026-12-14.json", "fleet/endpoint-001", key).Endpoint, named.Endpoint);
  EXPECT_NE(FleetNamesOf("endpoint-002/2026-12-13.json", "fleet/endpoint-002", key).Endpoint, named.Endpoint);
  EXPECT_NE(FleetNamesOf("endpoint-001/2026-12-13.json", "fleet/endpoint-001", std::string(32, 'j')).Endpoint,
            named.Endpoint);
  // A source and an endpoint spelt alike are hashed apart.
  EXPECT_NE(Pseudonym(key, "endpoint\nx"), Pseudonym(key, "source\nx"));
}

TEST(ReadPseudonymKey, AKeyOfEnoughBytesAsTheyAre) {
  const ScratchFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    bool usable;
  };
  const Case cases[] = {
      {"32 random bytes", std::string("\x00\xff\n\r", 4) + std::string(28, '\x7f'), true},
      {"the shortest", std::string(16, 'a'), true},
      {"one byte short", std::string(15, 'a'), false},
      {"empty", "", false},
      {"the longest", std::string(4096, 'a'), true},
      {"one byte long", std::string(4097, 'a'), false},
  };
  for (const Case& c : cases) {
    const std::string path = (folder.Path / "key").string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string key = "unchanged";
    const Outcome<std::string> read = ReadPseudonymKey(path);
    if (read) key = read.Value();
    EXPECT_EQ(read.Ok(), c.usable) << c.name << ": " << read.Error();
    EXPECT_EQ(key, c.usable ? c.bytes : "unchanged") << c.name;
  }
  const std::string missing = (folder.Path / "missing").string();
  EXPECT_EQ(ReadPseudonymKey(missing).Error(), missing + ": the pseudonyms' key cannot be read");
}

std::vector<nlohmann::json> Rows(const std::filesystem::path& table) {
  std::ifstream file(table);
  std::vector<nlohmann::json> rows;
  for (std::string line; std::getline(file, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// export --pseudonym-key: no row of any table names an endpoint or a document's path, every row of one
// document carries one pseudonym, and the same key gives the same again; a key too short is refused
// before anything is written.
TEST(ExportFleet, PseudonymsInEveryTableUnderAKey) {
  const ScratchFolder folder;
  // Two runs (export writes a run stored twice once), one an endpoint.
  const std::pair<const char*, double> endpoints[] = {{"host-alpha", 0.002}, {"host-beta", 0.003}};
  for (const auto& [endpoint, seconds] : endpoints) {
    std::filesystem::create_directories(folder.Path / "fleet" / endpoint);
    std::ofstream(folder.Path / "fleet" / endpoint / "2026-12-13.json")
        << ReportJsonOf(FixtureRun("x", {{"CreateFile", {0.001, seconds}}}, 1)).dump(1);
  }
  const std::string key = (folder.Path / "key").string();
  std::ofstream(key, std::ios::binary) << std::string(32, '\x5a');
  const auto exportWith = [&](const std::string& keyFile, const std::string& tables) {
    std::ostringstream out, err;
    const int status = RunCompare({"export", "--pseudonym-key", keyFile, (folder.Path / tables).string(),
                                   (folder.Path / "fleet").string()},
                                  "1.2.0", out, err);
    return std::make_pair(status, err.str());
  };
  ASSERT_EQ(exportWith(key, "tables").first, 0);
  // The names hashed are spelt as the tables spell names, with "/" between the parts on every system.
  const std::string endpointAlpha =
      Pseudonym(std::string(32, '\x5a'), "endpoint\n" + Utf8FromPath(folder.Path / "fleet/host-alpha"));
  std::set<std::string> sources;
  for (const char* table : {"runs", "cycles", "agents", "run_metrics"}) {
    const std::vector<nlohmann::json> rows = Rows(folder.Path / "tables" / (std::string(table) + ".ndjson"));
    for (const nlohmann::json& row : rows) {
      EXPECT_EQ(row.dump().find("host-"), std::string::npos) << table << ": " << row.dump();
      sources.insert(row["source"].get<std::string>());
      if (row.contains("endpoint")) {
        EXPECT_EQ(row["source"].get<std::string>().rfind(row["endpoint"].get<std::string>() + "/", 0), 0U);
      }
    }
  }
  EXPECT_EQ(sources.size(), 2U);
  EXPECT_EQ(sources.count(endpointAlpha + "/" +
                          Pseudonym(std::string(32, '\x5a'), "source\nhost-alpha/2026-12-13.json")),
            1U);
  // The same document named as itself with the system's own separators (backslashes on Windows): the same
  // endpoint's pseudonym, and its path hashed as "/" spells it.
  const std::filesystem::path named = (folder.Path / "fleet/host-alpha/2026-12-13.json").make_preferred();
  std::ostringstream out, err;
  ASSERT_EQ(RunCompare({"export", "--pseudonym-key", key, (folder.Path / "named").string(), named.string()},
                       "1.2.0", out, err),
            0)
      << err.str();
  const std::vector<nlohmann::json> namedRows = Rows(folder.Path / "named/run_metrics.ndjson");
  ASSERT_FALSE(namedRows.empty());
  EXPECT_EQ(namedRows[0]["endpoint"], endpointAlpha);
  EXPECT_EQ(namedRows[0]["source"],
            endpointAlpha + "/" + Pseudonym(std::string(32, '\x5a'), "source\n" + Utf8FromPath(named)));
  ASSERT_EQ(exportWith(key, "again").first, 0);
  EXPECT_EQ(Rows(folder.Path / "again/runs.ndjson"), Rows(folder.Path / "tables/runs.ndjson"));

  std::ofstream(key, std::ios::binary) << "short";
  const auto refused = exportWith(key, "refused");
  EXPECT_EQ(refused.first, 2);
  EXPECT_EQ(refused.second,
            "metrics-compare: " + key +
                ": the pseudonyms' key holds fewer than 16 bytes (make one with: head -c 32 /dev/urandom)\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path / "refused"));
}

}  // namespace
