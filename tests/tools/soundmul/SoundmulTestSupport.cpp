#include "SoundmulTestSupport.h"

#include <sstream>

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TFixtureArchive DamagedArchive() {
  TFixtureArchive archive;
  archive.Data = Pattern(200, 9);
  archive.SetEntry(0, {0, 60, 0});
  archive.SetEntry(1, {0, 60, 0});    // the same record as ID 0
  archive.SetEntry(2, {150, 51, 0});  // one byte past the end, and 11 sample bytes
  archive.SetEntry(3, {60, 30, 0});   // shorter than a name field
  archive.SetEntry(4, {90, 41, 0});   // one sample byte
  archive.SetEntry(5, {100, 40, 0});  // inside the record of ID 4
  archive.SetEntry(6, {10, 0, 0});    // empty: not looked at
  return archive;
}
