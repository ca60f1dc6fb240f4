#pragma once
// The command-line tool's measures: soundmul run as a child, each command
// timed as a whole process beside a baseline of plain file operations on the
// same bytes, and the reports' time and peak memory.
#include <string>

#include "BenchTools.h"
#include "SyntheticArchive.h"

namespace bench {

void MeasureSoundmul(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder);

}  // namespace bench
