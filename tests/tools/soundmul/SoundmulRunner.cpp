/*
 * Puts the path of the soundmul program before the caller's arguments and runs it; also cuts
 * output into lines, where a final newline adds no empty line.
 */
#include "SoundmulRunner.h"

#include <sstream>

TRunResult RunSoundmul(const std::vector<std::string>& arguments, const TRunOptions& options) {
  std::vector<std::string> words{SOUNDMUL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProgram(words, options);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
