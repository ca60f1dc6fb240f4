#pragma once
// The editor's only access to audio output: one sound at a time, played in
// the background from a copy of its own.
#include "archive/ByteImage.h"

class ISoundOutput {
 public:
  virtual ~ISoundOutput() = default;
  // Stops the sound that plays, if any, and returns at once.
  virtual void StopSound() = 0;
  // Starts playing a complete WAVE image (header and samples) from a copy of
  // its own and returns at once; a sound that still plays is replaced. The
  // caller may clear or rebuild the image as soon as this returns. Nothing is
  // reported when there is no device or the image cannot be played.
  virtual void PlayWaveImage(const TByteImage& image) = 0;
};
