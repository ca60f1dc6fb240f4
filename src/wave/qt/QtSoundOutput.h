#pragma once
// The audio output of the editor: plays wave images through the platform's
// default audio device with Qt Multimedia.
#include <QObject>

#include "wave/SoundOutput.h"

class QAudioSink;

class TQtSoundOutput : public QObject, public ISoundOutput {
 public:
  explicit TQtSoundOutput(QObject* parent = nullptr);
  // Stops the sound that plays and releases its copy.
  ~TQtSoundOutput() override;

  void StopSound() override;
  // Plays the image in the format its header gives. The samples are copied
  // into a buffer owned by the playing sink, so the image is never read after
  // this returns. An image without samples, in a format the device cannot
  // take, or with no device at all, plays nothing.
  void PlayWaveImage(const TByteImage& image) override;

 private:
  // The sink of the sound that plays (or ended by itself), or nullptr. It
  // owns the buffer holding the copy of the samples.
  QAudioSink* sink_ = nullptr;
};
