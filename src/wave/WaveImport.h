#pragma once
// The one import of a sound file into a slot: the window's Import WAV and
// drop and soundmul's import, import-all and demo all go through here.
//
//   TSoundImport sound(path, {TPcmHeaders::PlainOnly, false});  opened, its form checked
//   if (sound.Check() == TWaveCheckResult::wcAccepted)
//     sound.Into(target, id, name, progress);                    the record made as the file is read
//
// A file in the stored form (16-bit mono PCM WAVE at 22050 Hz, under a header
// that the caller takes) passes through bit for bit: its samples are read a
// block at a time straight into the record. With Convert, a file in any
// other form that libsndfile reads is converted as it is read
// (Conversion.h). Nothing holds the whole file: an import takes the record,
// where its target keeps it (the window's data image; TAppendedSave's memory
// until the record ends), and a working set of a few MiB, whatever the
// file's size, rate and channels.
#include <initializer_list>
#include <memory>
#include <string>

#include "archive/RecordAppender.h"
#include "archive/SoundArchive.h"
#include "wave/ImportCheck.h"
#include "wave/SoundBytes.h"

class TOpenFile;

// How a caller takes sound files.
struct TImportRule {
  // The WAVE headers taken as the stored form (ImportCheck.h): the window's
  // Import WAV takes the plain header alone, a drop and soundmul both.
  TPcmHeaders Headers = TPcmHeaders::PlainOrExtensible;
  // Whether a file that is not in the stored form (IsStoredForm, under
  // either header) is converted; without, the check's result refuses it.
  bool Convert = false;
};

class TSoundImport {
 public:
  // Opens the file under a shared lock that is not waited for, so that a
  // file another program is writing is refused ("Cannot open file ...");
  // a file that is one of `held`, which the caller has open and locked (a
  // pair's files: a second lock of its own would wait for the first), is
  // read without one. Then checks it (Check). A file to convert that the
  // conversion refuses before decoding fails here ("Cannot convert file ...").
  TSoundImport(const std::string& path, const TImportRule& rule, std::initializer_list<const TOpenFile*> held = {});
  // The same for a file's bytes in memory, which path names in messages.
  TSoundImport(const TByteImage& image, const std::string& path, const TImportRule& rule);
  ~TSoundImport();
  TSoundImport(const TSoundImport&) = delete;
  TSoundImport& operator=(const TSoundImport&) = delete;

  // wcAccepted when Into takes the file (always, for a file it converts);
  // else why the check refuses it, for the caller to say.
  TWaveCheckResult Check() const { return check_.Result; }
  // The file's bytes, to describe a file that is refused.
  const TSoundBytes& Bytes() const { return *bytes_; }

  // Whether the slot's record holds exactly the samples of the file, so that
  // importing it would store the same bytes (import-all's "unchanged"): for a
  // file passed through, its "data" chunk as it is, an odd last byte
  // included, so that the file export-all wrote of a record of odd length
  // counts; a chunk that runs past the end of the file never does. For a file
  // converted, the samples it converts to, compared as they come, up to the
  // first difference. Fails as the conversion fails.
  bool Matches(const TRecordSource& archive, const TIndexEntry& entry) const;

  // Imports the file that the check accepts into slot id under the name
  // field: the record is begun in the target, takes the samples as they are
  // read or converted, and ends pointing the slot at it; returns its entry.
  // Reports its progress as TImportProgress says (SoundBytes.h: bytes of the
  // file read, after every block; false stops it). On a failure or a stop the
  // record is dropped: the archive is byte for byte as before. The target's
  // failures are "Importing error: REASON", a "data" chunk that runs past the
  // end of the file too ("Importing error: Stream read error", before
  // anything is appended), but for EDataFileWriteError, passed on as it is;
  // reading and converting the file fail with their own messages; a stop is
  // EImportStopped.
  TIndexEntry Into(IRecordAppender& target, int id, const TSoundNameField& name,
                   const TImportProgress& progress = {}) const;

 private:
  void CheckForm(const TImportRule& rule);

  std::unique_ptr<TOpenFile> file_;
  std::unique_ptr<TSoundBytes> bytes_;
  std::string path_;
  TWaveCheck check_;      // of the stored form, for a file passed through
  bool converts_ = false;
};

// A sound whose checks passed but which could not be added to the archive:
// "Importing error: Out of memory".
EArchiveError ImportingError(std::string_view reason);
