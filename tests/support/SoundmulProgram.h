#pragma once
// soundmul run as a child program, through ChildProcess.h's RunProgram: the
// program the test's target names in SOUNDMUL_PATH. (The crash test calls
// soundmul's library in its own process instead: CallSoundmul.)
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

inline TRunResult RunSoundmulProgram(std::vector<std::string> arguments, const TRunOptions& options = {}) {
  arguments.insert(arguments.begin(), SOUNDMUL_PATH);
  return RunProgram(std::move(arguments), options);
}

// Under a file-size limit, its standard output and error together in the
// order written, as RunProgramLimited runs a program.
inline TChildOutcome RunSoundmulProgramLimited(std::vector<std::string> arguments,
                                               rlim_t fileSizeLimit = RLIM_INFINITY) {
  arguments.insert(arguments.begin(), SOUNDMUL_PATH);
  return RunProgramLimited(fileSizeLimit, std::move(arguments));
}
