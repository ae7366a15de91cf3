// Writes UpcasePathUnit of every UTF-16 unit, 0000 to FFFF, one JSON array, for
// path_case_matches_unicode.py to hold to Unicode's simple upper-case mapping.
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/path_case.h"

int main() {
  nlohmann::json units = nlohmann::json::array();
  for (unsigned unit = 0; unit <= 0xFFFFU; ++unit)
    units.push_back(static_cast<unsigned>(UpcasePathUnit(static_cast<char16_t>(unit))));
  std::cout << units.dump() << '\n';
  return std::cout.good() ? 0 : 1;
}
