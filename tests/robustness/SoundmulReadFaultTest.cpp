// Every soundmul command under read faults (ReadFaults.h), run through
// soundmul's library in a child process whose table of system calls faults
// one read: a failed read ends the command with an exit code that is not 0
// and an error naming the file, and leaves every file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>

#include "ReadFaults.h"
#include "Soundmul.h"

namespace {

struct TSoundmulCommand {
  const char* Name;
  std::vector<std::string> Words;  // "@x" is x in the scene's folder
};
void PrintTo(const TSoundmulCommand& command, std::ostream* out) { *out << command.Name; }

const TSoundmulCommand SoundmulCommands[] = {
    {"Info", {"info", "@soundidx.mul", "@sound.mul"}},
    {"List", {"list", "@soundidx.mul", "@sound.mul"}},
    {"Verify", {"verify", "@soundidx.mul", "@sound.mul"}},
    {"Diff", {"diff", "@soundidx.mul", "@sound.mul", "@other.idx", "@other.mul"}},
    {"Export", {"export", "@soundidx.mul", "@sound.mul", "5", "@out.wav"}},
    {"ExportAll", {"export-all", "@soundidx.mul", "@sound.mul", "@wav"}},
    {"Import", {"import", "@soundidx.mul", "@sound.mul", "3", "@in.wav"}},
    {"ImportConvert", {"import", "@soundidx.mul", "@sound.mul", "3", "@in44k.wav", "--convert"}},
    {"ImportAll", {"import-all", "@soundidx.mul", "@sound.mul", "@sounds"}},
    {"ImportAllDryRun", {"import-all", "@soundidx.mul", "@sound.mul", "@sounds", "--dry-run"}},
    {"Rename", {"rename", "@soundidx.mul", "@sound.mul", "0", "renamed"}},
    {"Delete", {"delete", "@soundidx.mul", "@sound.mul", "5"}},
    {"ReindexInPlace", {"reindex", "@soundidx.mul", "@sound.mul", "@soundidx.mul", "@sound.mul"}},
    {"ReindexToNewFiles", {"reindex", "@soundidx.mul", "@sound.mul", "@new.idx", "@new.mul"}},
};

struct TRun {
  int ExitCode = -1;
  std::string Output;  // standard output and error
  std::map<std::string, std::string> After;
  long Reads = 0;
  std::string FaultedFile;
};

class SoundmulReadFaultTest : public testing::TestWithParam<std::tuple<TSoundmulCommand, TReadFault>> {
 protected:
  // The command in the scene made anew, in a child with read `at` faulted
  // (-1: none); its output goes to a file outside the scene.
  TRun Run(long at) {
    const auto& [command, fault] = GetParam();
    scene_.Prepare();
    std::vector<std::string> words;
    for (const std::string& word : command.Words) words.push_back(word.starts_with("@") ? scene_ / word.substr(1) : word);
    const std::string outputFile = output_ / "output";
    TRun run;
    const TChildOutcome child = RunLimited(RLIM_INFINITY, [&](int report) {
      const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
      TReadFaultInjection injection(at, fault);
      const int code = SoundmulMain(words);
      std::cout.flush();
      WriteAll(report, std::to_string(ReadFaultPlan.Reads) + "\n" + ReadFaultPlan.FaultedFile);
      return code;
    });
    run.ExitCode = child.ExitCode;
    const Bytes output = ReadFile(outputFile);
    run.Output.assign(output.begin(), output.end());
    const size_t line = child.Output.find('\n');
    run.Reads = std::stol(child.Output.substr(0, line));
    run.FaultedFile = child.Output.substr(line + 1);
    run.After = scene_.Snapshot();
    return run;
  }

  TReadFaultScene scene_;
  TempDir output_;
};

TEST_P(SoundmulReadFaultTest, EachReadFaultedInTurn) {
  const TReadFault fault = std::get<1>(GetParam());
  const TRun clean = Run(-1);
  ASSERT_GT(clean.Reads, 0) << clean.Output;
  scene_.Prepare();
  const auto before = scene_.Snapshot();
  for (long at = 0; at < clean.Reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    const TRun faulted = Run(at);
    if (fault == TReadFault::Failed) {
      EXPECT_NE(faulted.ExitCode, 0);
      EXPECT_TRUE(NamesTheFailedRead(faulted.Output, faulted.FaultedFile))
          << faulted.Output << "\nread of " << faulted.FaultedFile;
      EXPECT_EQ(ChangedNames(before, faulted.After), std::vector<std::string>{});
    } else {
      EXPECT_EQ(faulted.ExitCode, clean.ExitCode);
      EXPECT_EQ(faulted.Output, clean.Output);
      EXPECT_EQ(ChangedNames(clean.After, faulted.After), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundmulReadFaultTest,
                         testing::Combine(testing::ValuesIn(SoundmulCommands), testing::ValuesIn(ReadFaults)),
                         ReadFaultCaseName<testing::TestParamInfo<SoundmulReadFaultTest::ParamType>>);

}  // namespace
