// Imports an arbitrary file as a WAVE file into a small archive, through the
// one import of the window and soundmul (TSoundImport: the check, then, when
// it is accepted, the samples passed through into the record). A failed
// import must leave the archive as it was; a good one must play back the very
// samples imported, and find its own record unchanged (import-all's
// comparison) exactly when it took every byte of the "data" chunk.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "archive/ArchiveSave.h"
#include "archive/RecordAppender.h"
#include "wave/ImportCheck.h"
#include "wave/WaveImage.h"
#include "wave/WaveImport.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Copy(const TByteImage& image) {
  return std::vector<uint8_t>(image.Bytes(), image.Bytes() + image.Size());
}

constexpr int ImportId = 7;
// The wider of the two header forms: soundmul's import and the window's drop
// take the extensible header too, and the plain one is part of it.
constexpr TPcmHeaders Headers = TPcmHeaders::PlainOrExtensible;

// Two sounds, slot 7 among them, and a deleted slot.
void MakeArchive(TSoundArchive& archive) {
  for (int id = 0; id < SoundSlotCount; ++id) archive.DeleteSound(id);
  uint8_t record[100] = {'o', 'l', 'd'};
  archive.DataImage.Write(record, sizeof record);
  archive.WriteEntry(ImportId, {0, 60, 0});
  archive.WriteEntry(1, {40, 60, 5});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TByteImage wave;
  FillImage(wave, bytes, size);
  const TWaveCheck check = CheckImportWave(wave, Headers);
  const TSoundImport sound(wave, "sound.wav", {Headers, false});
  Check(sound.Check() == check.Result);
  Check(Copy(wave) == std::vector<uint8_t>(bytes, bytes + size));
  if (check.Result != TWaveCheckResult::wcAccepted) {
    Check(!WaveCheckMessage(check.Result).empty());
    return 0;
  }
  Check(check.DataStart >= 20 && check.DataStart <= int64_t(size));

  TSoundArchive archive;
  MakeArchive(archive);
  const std::vector<uint8_t> oldIndex = Copy(archive.IndexImage), oldData = Copy(archive.DataImage);
  const bool fits = check.DataStart + check.DataSize <= int64_t(size);
  try {
    TArchiveAppender target(archive);
    const TIndexEntry entry = sound.Into(target, ImportId, EncodeSoundName(u"sound.wav"));
    Check(fits && entry == archive.ReadEntry(ImportId));
    Check(archive.SlotName(ImportId) == u"sound.wav");
  } catch (const EArchiveError& error) {
    Check(!fits && std::string(error.what()) == ImportingError(StreamReadErrorText).what());
    Check(Copy(archive.IndexImage) == oldIndex && Copy(archive.DataImage) == oldData);
    return 0;
  }
  Check(archive.ReadEntry(ImportId) == (TIndexEntry{int32_t(oldData.size()), int32_t(check.DataSize + SoundNameSize), 0}));
  Check(archive.DataImage.Size() == int64_t(oldData.size()) + SoundNameSize + check.DataSize);
  Check(sound.Matches(archive, archive.ReadEntry(ImportId)) == (FindRiffChunk(wave, "data").Size == check.DataSize));

  // The imported slot exports as a canonical file of the same samples, which
  // imports again with the same data size.
  TByteImage exported;
  BuildWaveImage(archive, ImportId, exported);
  Check(exported.Size() == WaveHeaderSize + int64_t{check.DataSize});
  if (check.DataSize > 0) {
    Check(std::memcmp(exported.Bytes() + WaveHeaderSize, bytes + check.DataStart, check.DataSize) == 0);
  }
  TWaveCheck again = CheckImportWave(exported);
  Check(again.Result == TWaveCheckResult::wcAccepted && again.DataSize == check.DataSize &&
        again.DataStart == WaveHeaderSize);
  return 0;
}
