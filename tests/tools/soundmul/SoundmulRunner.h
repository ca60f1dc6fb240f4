#pragma once
// Runs the soundmul program as a child process, and the file helpers the
// tests use around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

TRunResult RunSoundmul(const std::vector<std::string>& arguments);

TBytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const TBytes& bytes);
std::vector<std::string> SplitLines(const std::string& text);

// A fresh folder for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

template <typename Param>
class TempDirTestWithParam : public TempDirTest, public ::testing::WithParamInterface<Param> {};
