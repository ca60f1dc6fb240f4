// The core under read faults (ReadFaults.h): loading a pair, the window's
// save over it, which reads its new index back for the save's record, and
// the completion of a dead save, which reads the record and the new index.
#include <gtest/gtest.h>

#include <functional>

#include "ReadFaults.h"
#include "archive/ArchivePair.h"
#include "support/DeadSave.h"

namespace {

struct TCoreCommand {
  const char* Name;
  // Beside the scene's files, before each run.
  std::function<void(const TReadFaultScene&)> Prepare;
  // What the command comes to: what it read, or the error's message.
  std::function<std::string(const TReadFaultScene&)> Run;
  // A failed read after the command has completed a dead save leaves the
  // completed pair: the completion is done whatever comes after it.
  bool CompletesFirst = false;
};
void PrintTo(const TCoreCommand& command, std::ostream* out) { *out << command.Name; }

std::string Load(const TReadFaultScene& scene) {
  TSoundArchive archive;
  TArchivePair(scene.Index(), scene.Data(), TLockKind::Shared, {}).Load(archive);
  const Bytes index = BytesOf(archive.IndexImage), data = BytesOf(archive.DataImage);
  return std::string(index.begin(), index.end()) + std::string(data.begin(), data.end());
}

const TCoreCommand CoreCommands[] = {
    {"Load", [](const TReadFaultScene&) {}, Load},
    {"WindowSave", [](const TReadFaultScene&) {},
     [](const TReadFaultScene& scene) {
       TSoundArchive archive;
       TArchivePair(scene.Index(), scene.Data(), TLockKind::Shared, {}).Load(archive);
       archive.RenameSound(0, u"saved");
       SaveArchive(archive, TSaveForm::Plain, scene.Index(), scene.Data());
       return std::string();
     }},
    {"CompletingADeadSave",
     [](const TReadFaultScene& scene) {
       MakeDeadSave(scene.Index(), scene.Data(), IndexBytes({{1, {0, 45, 0}}}),
                    Concat({NameField("new"), Pattern(5, 9)}));
     },
     Load, true},
};

struct TRun {
  std::string Outcome;
  std::map<std::string, std::string> Before, After;
  long Reads = 0;
  std::string FaultedFile;
};

class CoreReadFaultTest : public testing::TestWithParam<std::tuple<TCoreCommand, TReadFault>> {
 protected:
  // The command in the scene made anew, with read `at` faulted (-1: none).
  TRun Run(long at) {
    const auto& [command, fault] = GetParam();
    scene_.Prepare();
    command.Prepare(scene_);
    TRun run{{}, scene_.Snapshot(), {}, 0, {}};
    {
      TReadFaultInjection injection(at, fault);
      try {
        run.Outcome = command.Run(scene_);
      } catch (const EArchiveError& error) {
        run.Outcome = error.what();
      }
      run.Reads = ReadFaultPlan.Reads;
      run.FaultedFile = ReadFaultPlan.FaultedFile;
    }
    run.After = scene_.Snapshot();
    return run;
  }

  TReadFaultScene scene_;
};

TEST_P(CoreReadFaultTest, EachReadFaultedInTurn) {
  const TReadFault fault = std::get<1>(GetParam());
  const TRun clean = Run(-1);
  ASSERT_GT(clean.Reads, 0);
  for (long at = 0; at < clean.Reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    const TRun faulted = Run(at);
    if (fault == TReadFault::Failed) {
      EXPECT_TRUE(NamesTheFailedRead(faulted.Outcome, faulted.FaultedFile))
          << faulted.Outcome.substr(0, 200) << "\nread of " << faulted.FaultedFile;
      // Nothing changed; or the dead save completed, as the command does first.
      const std::vector<std::string> changed = ChangedNames(faulted.Before, faulted.After);
      const bool completed = std::get<0>(GetParam()).CompletesFirst && ChangedNames(clean.After, faulted.After).empty();
      EXPECT_TRUE(changed.empty() || completed) << testing::PrintToString(changed);
    } else {
      EXPECT_TRUE(faulted.Outcome == clean.Outcome);
      EXPECT_EQ(ChangedNames(clean.After, faulted.After), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CoreReadFaultTest,
                         testing::Combine(testing::ValuesIn(CoreCommands), testing::ValuesIn(ReadFaults)),
                         ReadFaultCaseName<testing::TestParamInfo<CoreReadFaultTest::ParamType>>);

}  // namespace
