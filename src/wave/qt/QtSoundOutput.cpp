#include "wave/qt/QtSoundOutput.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

#include "wave/WaveImage.h"

namespace {

bool HasTag(const char (&field)[4], const char* tag) { return std::memcmp(field, tag, 4) == 0; }

// The sink format of a canonical PCM header; invalid when the header does not
// describe PCM that a sink can take. Mono or stereo at up to 192 kHz is what
// any device accepts; a damaged header beyond that plays nothing.
QAudioFormat SinkFormatOf(const TWaveHeader& header) {
  QAudioFormat format;
  if (!HasTag(header.RiffTag, "RIFF") || !HasTag(header.WaveTag, "WAVE") ||
      !HasTag(header.FmtTag, "fmt ") || !HasTag(header.DataTag, "data") ||
      header.FormatTag != 1 || header.Channels < 1 || header.Channels > 2 ||
      header.SampleRate == 0 || header.SampleRate > 192000)
    return format;
  switch (header.BitsPerSample) {
    case 8: format.setSampleFormat(QAudioFormat::UInt8); break;
    case 16: format.setSampleFormat(QAudioFormat::Int16); break;
    case 32: format.setSampleFormat(QAudioFormat::Int32); break;
    default: return format;
  }
  format.setChannelCount(header.Channels);
  format.setSampleRate(static_cast<int>(header.SampleRate));
  return format;
}

}  // namespace

TQtSoundOutput::TQtSoundOutput(QObject* parent) : QObject(parent) {}

TQtSoundOutput::~TQtSoundOutput() {
  StopSound();
}

void TQtSoundOutput::StopSound() {
  if (sink_ == nullptr) return;
  sink_->stop();
  // The sink and its copy go when control is back in the event loop, after
  // the call that stopped or replaced the sound has returned.
  sink_->deleteLater();
  sink_ = nullptr;
}

void TQtSoundOutput::PlayWaveImage(const TByteImage& image) {
  StopSound();
  const TWaveHeader header = TWaveHeader::FromBytes(image.Bytes(), image.Size());
  const QAudioFormat format = SinkFormatOf(header);
  if (!format.isValid()) return;
  // The samples the header announces and the image holds, in whole frames.
  int64_t bytes = std::min<int64_t>(header.DataSize, int64_t{image.Size()} - WaveHeaderSize);
  bytes -= bytes % format.bytesPerFrame();
  if (bytes <= 0) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;

  auto* sink = new QAudioSink(device, format, this);
  auto* samples = new QBuffer(sink);
  samples->setData(reinterpret_cast<const char*>(image.Bytes()) + WaveHeaderSize,
                   static_cast<qsizetype>(bytes));
  samples->open(QIODevice::ReadOnly);
  sink->start(samples);
  sink_ = sink;
}
