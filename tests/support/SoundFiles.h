#pragma once
// Sound files in forms other than the stored one, written with libsndfile,
// and what the stored samples show of them: for the tests of the conversion
// in the core and of soundmul's --convert. The test program links sndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "wave/WaveImage.h"

// A sine tone: on the first channel, and on a second channel the same sine
// times RightSign.
struct TTone {
  int Format;  // libsndfile's major format and subtype: SF_FORMAT_FLAC | SF_FORMAT_PCM_24
  int Channels;
  int SampleRate;
  int Frames;
  double Frequency;
  double RightSign = 1;
};

inline constexpr double ToneLevel = 0.5;

inline void WriteToneFile(const std::string& path, const TTone& tone) {
  SF_INFO info{};
  info.samplerate = tone.SampleRate;
  info.channels = tone.Channels;
  info.format = tone.Format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames;
  for (int i = 0; i < tone.Frames; ++i) {
    const auto value =
        static_cast<float>(ToneLevel * std::sin(2 * std::numbers::pi * tone.Frequency * i / tone.SampleRate));
    frames.push_back(value);
    if (tone.Channels == 2) frames.push_back(static_cast<float>(tone.RightSign) * value);
  }
  EXPECT_EQ(sf_writef_float(file, frames.data(), tone.Frames), tone.Frames);
  sf_close(file);
}

// The tone written, then cut to half its bytes.
inline Bytes HalfToneFile(const std::string& path, const TTone& tone) {
  WriteToneFile(path, tone);
  Bytes bytes = ReadFile(path);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// The 16-bit samples of stored sample bytes.
inline std::vector<int> SamplesOf(const uint8_t* bytes, size_t size) {
  std::vector<int> samples;
  for (size_t i = 0; i + 1 < size; i += 2) samples.push_back(static_cast<int16_t>(le::ReadU16(bytes + i)));
  return samples;
}

// Upward zero crossings per second at 22050 Hz in the middle of the sound.
inline double MeasuredFrequency(const std::vector<int>& samples) {
  const size_t from = samples.size() / 10;
  const size_t to = samples.size() - from;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
  return crossings * double{SoundSampleRate} / static_cast<double>(to - from);
}

inline double Rms(const std::vector<int>& samples) {
  double sum = 0;
  for (int s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// What the conversion must make of the tone, sample by sample: one channel
// at 22050 Hz, as many samples as its duration asks for, at its frequency
// and level; channels of opposite sign cancel out, leaving only the dither.
inline void ExpectConvertedTone(const std::vector<int>& samples, const TTone& tone) {
  EXPECT_EQ(static_cast<int64_t>(samples.size()), std::llround(tone.Frames * double{SoundSampleRate} / tone.SampleRate));
  if (tone.RightSign < 0) {
    EXPECT_LT(Rms(samples), 2.0);
  } else {
    EXPECT_NEAR(MeasuredFrequency(samples), tone.Frequency, tone.Frequency * 0.01);
    EXPECT_NEAR(Rms(samples), ToneLevel * 32767 / std::sqrt(2.0), 0.02 * ToneLevel * 32767);
  }
}
