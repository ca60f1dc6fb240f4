#pragma once
// soundmul as a library: its commands (Commands.h), the command line
// (CommandLine.h) and this entry point, so that the program, its tests and
// its fuzz targets share one build of them.
#include <string>
#include <vector>

// Runs the words after the program's name as soundmul does: the report on
// standard output, failures on standard error. Returns the exit code.
int SoundmulMain(const std::vector<std::string>& words);
