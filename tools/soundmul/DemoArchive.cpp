// demo: a small archive of synthesized sounds for trying the editor without
// any real archive at hand. Every sound goes in through the normal import.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <numbers>
#include <vector>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Text.h"
#include "archive/ArchivePair.h"
#include "files/FileCalls.h"
#include "wave/WaveImage.h"

namespace {

constexpr double Rate = SoundSampleRate;
constexpr double Level = 0.5;       // of full scale, to leave headroom
constexpr double FadeSeconds = 0.01;  // against clicks at both ends

// Samples of `seconds` of a signal in -1..1, at half scale, faded in and out.
std::vector<int16_t> Synthesize(double seconds, const std::function<double(double)>& signal) {
  const size_t count = static_cast<size_t>(seconds * Rate);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / Rate;
    double fade = std::min({1.0, t / FadeSeconds, (seconds - t) / FadeSeconds});
    samples[i] = static_cast<int16_t>(std::lround(32767.0 * Level * fade * signal(t)));
  }
  return samples;
}

std::vector<int16_t> Tone(double frequency, double seconds) {
  return Synthesize(seconds, [=](double t) { return std::sin(2 * std::numbers::pi * frequency * t); });
}

// A linear sweep from one frequency to another.
std::vector<int16_t> Chirp(double from, double to, double seconds) {
  return Synthesize(seconds, [=](double t) {
    return std::sin(2 * std::numbers::pi * (from * t + (to - from) * t * t / (2 * seconds)));
  });
}

// White noise dying away; a fixed seed makes every demo archive the same.
std::vector<int16_t> NoiseBurst(double seconds, uint32_t seed) {
  return Synthesize(seconds, [state = seed](double t) mutable {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    double white = static_cast<double>(state) / 2147483648.0 - 1.0;
    return white * std::exp(-6.0 * t);
  });
}

// Two short beeps with a pause between them.
std::vector<int16_t> Beeps(double frequency) {
  return Synthesize(0.6, [=](double t) {
    bool on = t < 0.2 || (t >= 0.35 && t < 0.55);
    return on ? std::sin(2 * std::numbers::pi * frequency * t) : 0.0;
  });
}

struct TDemoSound {
  int Id;
  const char16_t* Name;
  std::vector<int16_t> Samples;
};

void Import(TSoundArchive& archive, const TDemoSound& sound) {
  TWaveWriter writer;
  writer.Append(sound.Samples.data(), sound.Samples.size());
  const TByteImage wave = writer.Finish();
  TArchiveAppender target(archive);
  TSoundImport(wave, "", ImportRule(false)).Into(target, sound.Id, EncodeSoundName(sound.Name));
}

}  // namespace

int RunDemo(const TArguments& arguments, TCommandPair&) {
  // A folder that holds either file was refused before (TRole::NewPairFolder).
  const std::filesystem::path dir(arguments.Positional[0]);
  const std::string indexPath = (dir / NewIndexFileName).string();
  const std::string dataPath = (dir / NewDataFileName).string();
  MakeFolders(dir.string());  // flushed into its parent, so the pair outlasts a power cut

  TSoundArchive archive;
  // Slots nobody has used: empty, but not marked deleted.
  for (int id = 0; id < SoundSlotCount; ++id) archive.WriteEntry(id, {-1, 0, 0});
  const TDemoSound sounds[] = {
      {0, u"tone_440", Tone(440, 1.0)},
      {1, u"tone_880", Tone(880, 0.5)},
      {2, u"chirp_up", Chirp(200, 2000, 1.2)},
      {3, u"chirp_down", Chirp(2000, 200, 1.2)},
      {4, u"noise_burst", NoiseBurst(0.4, 12345)},
      {5, u"beep_beep", Beeps(1000)},
      {8, u"tone_220", Tone(220, 0.8)},
      {16, u"noise_long", NoiseBurst(1.0, 777)},
      {100, u"tone_660_short", Tone(660, 0.25)},
  };
  for (const TDemoSound& sound : sounds) Import(archive, sound);
  // Deleted slots: two that never held a sound, and one whose record stays
  // behind in the data file until a re-indexed save drops it.
  for (int id : {6, 7, 8}) archive.DeleteSound(id);

  SaveArchive(archive, TSaveForm::Plain, indexPath, dataPath);
  std::cout << "Demo archive written:\n  " << AbsolutePath(indexPath) << "\n  " << AbsolutePath(dataPath) << "\n";
  return ExitSuccess;
}
