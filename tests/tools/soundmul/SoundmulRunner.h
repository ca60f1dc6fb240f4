#pragma once
// Runs the soundmul program as a child process; a temporary folder for
// each test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  long PeakMemoryKiB = 0;  // the child's largest resident set
};

struct TRunOptions {
  bool ErrorToTerminal = false;  // standard error on a pseudo-terminal
  rlim_t FileSizeLimit = RLIM_INFINITY;  // writes past it fail with EFBIG
  // With ErrorToTerminal: run once, while the program still runs, as soon as
  // its terminal output holds the text.
  std::string AwaitedText = {};
  std::function<void()> OnAwaitedText = {};
};

TRunResult RunSoundmul(const std::vector<std::string>& arguments, const TRunOptions& options = {});

std::vector<std::string> SplitLines(const std::string& text);

class TempDirTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return temp_ / name; }
  std::vector<std::string> FileNames() const { return temp_.FileNames(); }

 private:
  TempDir temp_;
};

template <typename Param>
class TempDirTestWithParam : public TempDirTest, public ::testing::WithParamInterface<Param> {};
