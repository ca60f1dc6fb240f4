#pragma once
// Runs the soundmul program as a child process; a temporary folder for
// each test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

// soundmul run by support/ChildProcess.h's RunProgram.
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
