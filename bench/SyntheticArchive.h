#pragma once
// A synthetic archive for the benchmark: an index of 4096 entries and a data
// file of exactly the asked size, with present, deleted and empty slots,
// records in shuffled order and some records that no entry uses any more
// (what deletions and re-imports leave behind), so that a re-indexed save
// has something to drop and no two records it keeps follow each other.
#include <cstdint>
#include <string>

namespace bench {

struct TSyntheticArchive {
  std::string IndexPath;
  std::string DataPath;
  int64_t DataSize = 0;
  int PresentSlots = 0;
  int LargestId = -1;          // the present slot with the longest record
  int32_t LargestLength = 0;
  int64_t CompactedDataSize = 0;  // the sum of the present slots' lengths
};

// The name of a present slot, so that a search can be aimed at some of them.
std::string SyntheticSoundName(int id);

TSyntheticArchive MakeSyntheticArchive(const std::string& folder, int64_t dataSize, int presentSlots);

}  // namespace bench
