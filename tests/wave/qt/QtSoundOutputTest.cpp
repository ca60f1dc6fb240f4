// Real-audio tests of the Qt sound output. They play through the default
// PulseAudio sink and record its monitor with parec; scripts/with-pulseaudio.sh
// provides a private server whose default sink is a null sink.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "archive/LittleEndian.h"
#include "wave/WaveImage.h"
#include "wave/qt/QtSoundOutput.h"

namespace {

constexpr int Rate = static_cast<int>(SoundSampleRate);
// Generous bounds for the sound to show up in the capture.
constexpr int ArrivalTimeoutMs = 10000;
constexpr int TemplateLength = 1024;
// Where a sound's head template starts. A monitor can miss the first few
// milliseconds of a stream that joins a running sink (the sink rewinds what it
// had already mixed, after the monitor passed it on), so the head is taken a
// little way in.
constexpr int HeadFrom = Rate / 20;
// Normalized correlation of a template that is there, and of one that is not.
constexpr double PresentScore = 0.9;
constexpr double AbsentScore = 0.3;

using TSamples = std::vector<int16_t>;

TSamples Noise(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(-12000, 12000);
  TSamples samples(static_cast<size_t>(count));
  for (int16_t& s : samples) s = static_cast<int16_t>(level(random));
  return samples;
}

// The wave image of a record holding these samples, as the archive builds it.
TByteImage WaveImageOf(const TSamples& samples) {
  const auto dataSize = static_cast<int32_t>(samples.size() * 2);
  uint8_t header[WaveHeaderSize];
  TWaveHeader::ForRecordLength(SoundNameSize + dataSize).ToBytes(header);
  std::vector<uint8_t> data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) le::WriteU16(&data[2 * i], static_cast<uint16_t>(samples[i]));
  TByteImage image;
  image.Write(header, WaveHeaderSize);
  image.Write(data.data(), dataSize);
  return image;
}

// Records the default sink's monitor as 22050 Hz mono 16-bit samples.
class TMonitorCapture {
 public:
  TMonitorCapture() {
    QObject::connect(&parec_, &QProcess::readyReadStandardOutput,
                     [this] { bytes_ += parec_.readAllStandardOutput(); });
    parec_.start("parec", {"-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=22050",
                           "--channels=1", "--latency-msec=20"});
  }
  ~TMonitorCapture() {
    parec_.kill();
    parec_.waitForFinished(2000);
  }

  int Size() const { return static_cast<int>(bytes_.size() / 2); }
  TSamples Samples(int from = 0) const {
    TSamples samples;
    for (int i = from; i < Size(); ++i)
      samples.push_back(static_cast<int16_t>(le::ReadU16(reinterpret_cast<const uint8_t*>(bytes_.data()) + 2 * i)));
    return samples;
  }
  bool WaitForSize(int size) {
    return QTest::qWaitFor([&] { return Size() >= size; }, ArrivalTimeoutMs);
  }

 private:
  QProcess parec_;
  QByteArray bytes_;
};

struct TMatch {
  int Position = -1;
  double Score = 0;
};

int64_t Square(int16_t s) { return int64_t{s} * s; }

// The best normalized cross-correlation of the template over the capture.
TMatch FindIn(const TSamples& capture, const TSamples& pattern) {
  TMatch best;
  const size_t n = pattern.size();
  if (capture.size() < n) return best;
  int64_t patternEnergy = 0;
  for (int16_t p : pattern) patternEnergy += Square(p);
  int64_t windowEnergy = 0;
  for (size_t i = 0; i < n; ++i) windowEnergy += Square(capture[i]);
  for (size_t start = 0;; ++start) {
    if (windowEnergy > patternEnergy / 1000) {
      int64_t dot = 0;
      for (size_t i = 0; i < n; ++i) dot += int64_t{capture[start + i]} * pattern[i];
      const double score = static_cast<double>(dot) /
                           std::sqrt(static_cast<double>(windowEnergy) * static_cast<double>(patternEnergy));
      if (score > best.Score) best = {static_cast<int>(start), score};
    }
    if (start + n >= capture.size()) break;
    windowEnergy += Square(capture[start + n]) - Square(capture[start]);
  }
  return best;
}

TSamples Segment(const TSamples& samples, int from) {
  return TSamples(samples.begin() + from, samples.begin() + from + TemplateLength);
}

int LastTemplateStart(const TSamples& samples) { return static_cast<int>(samples.size()) - TemplateLength; }

// Fails unless the whole sound lies in the capture, unchanged and at its rate:
// its head, middle and tail are found at their own distances from each other.
void ExpectWholeSound(const TSamples& capture, const TSamples& sound) {
  const TMatch head = FindIn(capture, Segment(sound, HeadFrom));
  ASSERT_GT(head.Score, PresentScore) << "the sound's first samples are not in the capture";
  for (int from : {LastTemplateStart(sound) / 2, LastTemplateStart(sound)}) {
    const TMatch match = FindIn(capture, Segment(sound, from));
    EXPECT_GT(match.Score, PresentScore) << "samples from " << from << " are not in the capture";
    EXPECT_NEAR(match.Position - head.Position, from - HeadFrom, 2) << "samples from " << from << " are out of place";
  }
}

// Fails when any part of the sound from `from` on is in the capture.
void ExpectAbsent(const TSamples& capture, const TSamples& sound, int from) {
  for (int at = from; at <= LastTemplateStart(sound); at += Rate / 2)
    EXPECT_LT(FindIn(capture, Segment(sound, at)).Score, AbsentScore) << "samples from " << at << " were heard";
}

class QtSoundOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
      // scripts/with-pulseaudio.sh sets this once its server answers.
      if (qEnvironmentVariableIsSet("PELORVANE_REQUIRE_AUDIO"))
        FAIL() << "The private PulseAudio server answers, but Qt finds no audio output";
      GTEST_SKIP() << "No audio server is reachable: run these tests through scripts/with-pulseaudio.sh";
    }
    capture_ = std::make_unique<TMonitorCapture>();
    ASSERT_TRUE(capture_->WaitForSize(Rate / 10)) << "parec records nothing from the default sink's monitor";
  }

  // Waits until the capture holds the template of the sound that starts at `from`.
  bool WaitUntilHeard(const TSamples& sound, int from) {
    const TSamples pattern = Segment(sound, from);
    int searched = 0;  // each round looks only at what arrived since the last
    return QTest::qWaitFor(
        [&] {
          const TMatch match = FindIn(capture_->Samples(std::max(0, searched - TemplateLength)), pattern);
          searched = capture_->Size();
          return match.Score > PresentScore;
        },
        ArrivalTimeoutMs);
  }

  TQtSoundOutput output_;
  std::unique_ptr<TMonitorCapture> capture_;
};

// What happens to the source image once PlayWaveImage has returned.
struct TSourceCase {
  const char* Name;
  std::function<void(TByteImage&)> AfterPlay;
};
void PrintTo(const TSourceCase& c, std::ostream* out) { *out << c.Name; }

class PlayedImageTest : public QtSoundOutputTest, public testing::WithParamInterface<TSourceCase> {};

TEST_P(PlayedImageTest, ReachesTheOutputWholeAndUnchanged) {
  const TSamples sound = Noise(1, Rate);
  TByteImage image = WaveImageOf(sound);
  output_.PlayWaveImage(image);
  GetParam().AfterPlay(image);
  ASSERT_TRUE(WaitUntilHeard(sound, LastTemplateStart(sound))) << "the end of the sound was never heard";
  const TSamples capture = capture_->Samples();
  ExpectWholeSound(capture, sound);
  ExpectAbsent(capture, Noise(2, Rate), 0);  // the sound of OtherImage
}

TByteImage OtherImage() { return WaveImageOf(Noise(2, Rate)); }

const TSourceCase SourceCases[] = {
    {"KeptAsItWas", [](TByteImage&) {}},
    // Another sound written over the same bytes.
    {"OverwrittenInPlace",
     [](TByteImage& image) {
       TByteImage other = OtherImage();
       image.Seek(0, TSeekOrigin::FromStart);
       image.Write(other.Bytes(), other.Size());
     }},
    // Rebuilt the way a new slot is built into the same buffer.
    {"ClearedAndRebuilt",
     [](TByteImage& image) {
       TByteImage other = OtherImage();
       image.Clear();
       image.CopyBytesFrom(other, 0);
     }},
};
INSTANTIATE_TEST_SUITE_P(Source, PlayedImageTest, testing::ValuesIn(SourceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(QtSoundOutputTest, SecondPlayReplacesTheFirstFromItsBeginning) {
  const TSamples first = Noise(3, 4 * Rate);
  const TSamples second = Noise(4, Rate);
  output_.PlayWaveImage(WaveImageOf(first));
  ASSERT_TRUE(WaitUntilHeard(first, HeadFrom));
  output_.PlayWaveImage(WaveImageOf(second));
  ASSERT_TRUE(WaitUntilHeard(second, LastTemplateStart(second)));
  // Any of the first sound mixed in would spoil the second's correlation.
  const TSamples capture = capture_->Samples();
  ExpectWholeSound(capture, second);
  ExpectAbsent(capture, first, 2 * Rate);
}

// Calls that must silence a sound that plays.
struct TSilenceCase {
  const char* Name;
  std::function<void(TQtSoundOutput&)> Silence;
};
void PrintTo(const TSilenceCase& c, std::ostream* out) { *out << c.Name; }

class SilenceTest : public QtSoundOutputTest, public testing::WithParamInterface<TSilenceCase> {};

TEST_P(SilenceTest, SilencesTheOutputAtOnce) {
  const TSamples sound = Noise(5, 4 * Rate);
  output_.StopSound();  // nothing plays yet: harmless
  output_.PlayWaveImage(WaveImageOf(sound));
  ASSERT_TRUE(WaitUntilHeard(sound, HeadFrom));

  const int calledAt = capture_->Size();
  GetParam().Silence(output_);

  // Allow half a second of the monitor's samples for the sound to stop
  // reaching it, then ask for a full second of silence. A call that kept the
  // sound going, or blocked while it went on, leaves sound in that second.
  const int quietFrom = calledAt + Rate / 2;
  ASSERT_TRUE(capture_->WaitForSize(quietFrom + Rate));
  const TSamples after = capture_->Samples(quietFrom);
  int loudest = 0;
  for (int16_t s : after) loudest = std::max(loudest, std::abs(int{s}));
  EXPECT_EQ(loudest, 0) << "the output was not silent half a second after the call";
  ExpectAbsent(capture_->Samples(), sound, 2 * Rate);
}

TByteImage HeaderOnlyImage() { return WaveImageOf({}); }

TByteImage NonPcmImage() {
  TByteImage image = WaveImageOf(Noise(6, Rate));
  le::WriteU16(image.Bytes() + 20, 3);  // format tag: floating point
  return image;
}

const TSilenceCase SilenceCases[] = {
    {"StopSound", [](TQtSoundOutput& output) { output.StopSound(); }},
    {"HeaderOnlyImage", [](TQtSoundOutput& output) { output.PlayWaveImage(HeaderOnlyImage()); }},
    {"NonPcmImage", [](TQtSoundOutput& output) { output.PlayWaveImage(NonPcmImage()); }},
};
INSTANTIATE_TEST_SUITE_P(Call, SilenceTest, testing::ValuesIn(SilenceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Runs as its own test with PULSE_SERVER naming a socket that does not exist.
TEST(NoAudioServer, PlayAndStopReturnAndReportNothing) {
  if (!QMediaDevices::defaultAudioOutput().isNull())
    GTEST_SKIP() << "An audio server is reachable; this test runs with PULSE_SERVER naming no server";
  const TByteImage sound = WaveImageOf(Noise(7, 4 * Rate));
  // A call that waited for the missing server would hang the test until its
  // time limit.
  {
    TQtSoundOutput output;
    output.StopSound();
    output.PlayWaveImage(sound);
    output.PlayWaveImage(HeaderOnlyImage());
    output.PlayWaveImage(sound);
    output.StopSound();
    output.PlayWaveImage(sound);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Qt 6.4's PulseAudio engine, destroyed at exit, disconnects from the server
  // without holding its main loop's lock, and libpulse now and then aborts on
  // that race (a few runs in a hundred). The verdict is in: end the process
  // without the exit-time destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}
