// Many processes on one archive: edits started together all land, an edit
// waits for a reader's lock (or, with --no-wait, fails at once), and a loader
// racing repeated saves only ever sees a whole pair.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <latch>
#include <memory>
#include <thread>

#include "SoundmulTestSupport.h"
#include "archive/ArchiveSave.h"
#include "archive/ArchivePair.h"

namespace {

using namespace std::chrono_literals;

class ConcurrencyTest : public TArchivePairTest {
 protected:
  // Loads the pair as every reader does: under shared locks on both files.
  void Load(TSoundArchive& archive) const {
    TArchivePair(IndexPath(), DataPath(), TLockKind::Shared, {60s, {}}).Load(archive);
  }
  std::string NameOf(int id) const {
    TSoundArchive archive;
    Load(archive);
    std::u16string name = archive.SlotName(id);
    return std::string(name.begin(), name.end());
  }
};

TEST_F(ConcurrencyTest, EditsOnDifferentSlotsStartedTogetherAllLand) {
  TFixtureArchive archive;
  for (int id = 0; id < 4; ++id) archive.AddRecord(id, "sound" + std::to_string(id), Pattern(200, id));
  archive.Write(IndexPath(), DataPath());
  WriteFile(PathOf("in.wav"), WaveFile(Pattern(100, 9)));

  for (int round = 0; round < 12; ++round) {
    const int editors = 2 + round % 3;  // two, three or four at once
    auto nameIn = [round](int id) { return "r" + std::to_string(round) + "-" + std::to_string(id); };
    std::latch start(editors);
    std::vector<std::future<TRunResult>> runs;
    for (int id = 0; id < editors; ++id) {
      // Slot 2 takes a new record (the data file grows); the others are renamed in place.
      std::vector<std::string> arguments =
          id == 2 ? std::vector<std::string>{"import", IndexPath(), DataPath(), "2", PathOf("in.wav"), "--name", nameIn(id)}
                  : std::vector<std::string>{"rename", IndexPath(), DataPath(), std::to_string(id), nameIn(id)};
      runs.push_back(std::async(std::launch::async, [arguments, &start] {
        start.arrive_and_wait();
        return RunSoundmulProgram(arguments);
      }));
    }
    for (auto& run : runs) {
      TRunResult result = run.get();
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
    }
    for (int id = 0; id < editors; ++id) EXPECT_EQ(NameOf(id), nameIn(id)) << "round " << round;
  }
  TRunResult verify = RunSoundmulProgram({"verify", IndexPath(), DataPath()});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Out;
}

TEST_F(ConcurrencyTest, AnEditWaitsForAReadersLockAndWithNoWaitFailsAtOnce) {
  TFixtureArchive archive;
  archive.AddRecord(0, "before", Pattern(100));
  archive.Write(IndexPath(), DataPath());
  auto reader = std::make_unique<TArchivePair>(IndexPath(), DataPath(), TLockKind::Shared, TLockWait{});

  TRunResult refused = RunSoundmulProgram({"rename", IndexPath(), DataPath(), "0", "after", "--no-wait"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, "soundmul: Cannot open file \"" + IndexPath() + "\". The file is locked by another program\n");
  EXPECT_EQ(ReadFile(IndexPath()), archive.Index);
  EXPECT_EQ(ReadFile(DataPath()), archive.Data);

  // Once it says that it waits, the pair is still as it was; then the reader lets go.
  bool unchangedWhileWaiting = false;
  TRunResult waited = RunSoundmulProgram({"rename", IndexPath(), DataPath(), "0", "after"},
                                  {.ErrorToTerminal = true,
                                   .AwaitedText = "which another program has locked",
                                   .OnAwaitedText = [&] {
                                     unchangedWhileWaiting = NameOf(0) == "before";
                                     reader.reset();
                                   }});
  EXPECT_EQ(waited.ExitCode, 0) << waited.Err;
  EXPECT_NE(waited.Err.find("soundmul: waiting for \"" + IndexPath() + "\", which another program has locked (at most 10 "
                            "minutes) ..."),
            std::string::npos)
      << waited.Err;
  EXPECT_TRUE(unchangedWhileWaiting);
  EXPECT_EQ(NameOf(0), "after");
}

// The names of generation g: "g<g>-s<slot>".
std::u16string GenerationName(int generation, int id) {
  std::string name = "g" + std::to_string(generation) + "-s" + std::to_string(id);
  return std::u16string(name.begin(), name.end());
}

// A pair is whole when every slot's record lies in the data, holds a name
// field, and all names are of one generation; returns that generation or -1.
int GenerationOfWholePair(TSoundArchive& archive, int slots) {
  const std::u16string first = archive.ReadSoundName(archive.ReadEntry(0));
  int generation = -1;
  if (first.starts_with(u"g")) {
    std::string digits(first.begin() + 1, std::find(first.begin(), first.end(), u'-'));
    if (!digits.empty() && digits.size() < 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
      generation = std::stoi(digits);
    }
  }
  for (int id = 0; id < slots; ++id) {
    const TIndexEntry entry = archive.ReadEntry(id);
    if (!IsRecordInside(entry, archive.DataImage.Size()) || entry.Length < SoundNameSize) return -1;
    if (archive.ReadSoundName(entry) != GenerationName(generation, id)) return -1;
  }
  return generation;
}

// Generation by generation, a saver process renames every slot and saves:
// plain after giving slot 0 a new record of a new length at the end (the old
// one stays behind), re-indexed next, which drops it and moves every other
// record. A new index over old data, or old over new, names the wrong bytes.
TEST_F(ConcurrencyTest, ALoaderRacingPlainAndReindexedSavesSeesOnlyWholePairs) {
  constexpr int Slots = 16;
  constexpr int Generations = 40;
  TFixtureArchive fixture;
  for (int id = 0; id < Slots; ++id) fixture.AddRecord(id, "g0-s" + std::to_string(id), Pattern(100 + 2 * id, id));
  fixture.Write(IndexPath(), DataPath());

  const pid_t saver = fork();
  if (saver == 0) {
    int code = 0;
    try {
      for (int generation = 1; generation <= Generations; ++generation) {
        TSoundArchive archive;
        Load(archive);
        for (int id = 0; id < Slots; ++id) archive.RenameSound(id, GenerationName(generation, id));
        if (generation % 2 == 1) {
          const uint32_t samples = 20 + 2 * static_cast<uint32_t>(generation);
          TByteImage wave;
          Fill(wave, WaveFile(Pattern(samples, static_cast<uint8_t>(generation))));
          archive.AppendSound(0, GenerationName(generation, 0), wave, samples, 44);
          SaveArchive(archive, TSaveForm::Plain, IndexPath(), DataPath(), {}, {60s, {}});
        } else {
          SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath(), {}, {60s, {}});
        }
      }
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  ASSERT_GT(saver, 0);
  // A check that ends the test early stops the saver too.
  struct TReaper {
    pid_t Pid;
    bool Reaped = false;
    ~TReaper() {
      if (Reaped) return;
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  } reaper{saver};

  int loads = 0, lastGeneration = 0, status = 0;
  while (!(reaper.Reaped = waitpid(saver, &status, WNOHANG) != 0)) {
    TSoundArchive archive;
    Load(archive);
    const int generation = GenerationOfWholePair(archive, Slots);
    ASSERT_GE(generation, lastGeneration) << "load " << loads << " saw a mixed pair";
    lastGeneration = generation;
    ++loads;
    // A reader that also does other work. The pause is no timing the test
    // relies on: it leaves the saver, which asks for its exclusive lock again
    // and again, a gap between two shared locks.
    std::this_thread::sleep_for(100us);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TSoundArchive last;
  Load(last);
  EXPECT_EQ(GenerationOfWholePair(last, Slots), Generations);
  EXPECT_GT(loads, 0);
}

}  // namespace
