#pragma once
// soundmul run as a child program, through ChildProcess.h's RunProgram: the
// program the test's target names in SOUNDMUL_PATH. (The crash test calls
// soundmul's library in its own process instead: CallSoundmul.)
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

// The program's path, then the arguments. (Built afresh rather than by an
// insert at the front, which GCC 12 at -O2 wrongly warns about.)
inline std::vector<std::string> SoundmulCommand(std::vector<std::string> arguments) {
  std::vector<std::string> command{SOUNDMUL_PATH};
  command.insert(command.end(), std::make_move_iterator(arguments.begin()),
                 std::make_move_iterator(arguments.end()));
  return command;
}

inline TRunResult RunSoundmulProgram(std::vector<std::string> arguments, const TRunOptions& options = {}) {
  return RunProgram(SoundmulCommand(std::move(arguments)), options);
}

// Under a file-size limit, its standard output and error together in the
// order written, as RunProgramLimited runs a program.
inline TChildOutcome RunSoundmulProgramLimited(std::vector<std::string> arguments,
                                               rlim_t fileSizeLimit = RLIM_INFINITY) {
  return RunProgramLimited(fileSizeLimit, SoundmulCommand(std::move(arguments)));
}
