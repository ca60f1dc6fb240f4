#pragma once
// The worked example of compaction, shared by the tests of the plan and of
// the saves that write it.
#include "support/TestSupport.h"

// IDs 0 and 3 share a record, ID 1 is deleted, ID 4 has an Offset and no
// Length, every other ID is the deleted marker; the data image is 200 bytes.
inline void FillWorkedExample(TSoundArchive& archive) {
  Fill(archive.IndexImage,
       IndexBytes({{0, {100, 50, 7}}, {1, {-1, -1, -1}}, {2, {0, 60, 0}}, {3, {100, 50, 7}}, {4, {10, 0, 5}}}));
  Fill(archive.DataImage, Pattern(200));
}

// The worked example compacted, worked out by hand: slots 0, 2 and 3 in ID
// order, the shared record once for each of its slots.
inline const Bytes WorkedExampleIndex = IndexBytes({{0, {0, 50, 0}}, {2, {50, 60, 0}}, {3, {110, 50, 0}}});
inline const Bytes WorkedExampleData =
    Concat({Slice(Pattern(200), 100, 50), Slice(Pattern(200), 0, 60), Slice(Pattern(200), 100, 50)});

