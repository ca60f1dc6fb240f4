#pragma once
// The one error type of the core, and the texts of the errors of files:
// each built here once; a message is what the user is shown.
//
// Where the core's other texts live, each family in the one place that
// knows its rule (all of them thrown as EArchiveError):
// - the file errors, "Stream read error", "Out of memory", the lock's and
//   the save record's texts: here;
// - "Importing error: REASON" (a sound whose append failed): ImportingError,
//   wave/WaveImport.h; "Cannot load LIB" (an audio library opened at run
//   time): wave/AudioLibraries.cpp;
// - why a save record is refused (CheckRecord's reasons): files/CommitRecord.cpp;
// - a WAVE file's import check ("Wrong file format !!! Must be PCM" and the
//   rest): WaveCheckMessage, wave/ImportCheck.h;
// - why a sound file cannot be converted ("Cannot convert file ..."):
//   wave/Conversion.cpp;
// - a rename into a record shorter than its name field: ShortRecordRefusal,
//   archive/SoundArchive.h; a file too large to load, and an edit that
//   cannot be redone: archive/ByteImage.cpp.
// The programs keep their own texts: soundmul's usage, reports and refusals
// (NameRefusal, tools/soundmul/Text.h) in tools/soundmul, the window's log
// lines and boxes in src/ui.
#include <stdexcept>
#include <string>
#include <string_view>

class EArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error of one file, which also says which: the path as the program was
// given it, so that a caller can tell which of two files failed.
class EFileError : public EArchiveError {
 public:
  EFileError(const std::string& message, const std::string& path) : EArchiveError(message), path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A read of a file that the system failed: the storage under the file is
// failing. Commands that go on past a file that fails otherwise (export-all,
// import-all) end at this one.
class EReadError : public EFileError {
 public:
  using EFileError::EFileError;
};

// Bytes that are not there: a copy out of a byte image whose source ran
// short, a record past the end of its data, a file that shrank while it was
// read. A read that the system fails is CannotReadError instead.
inline constexpr const char* StreamReadErrorText = "Stream read error";
// A size past what a byte image or an archive can hold.
inline constexpr const char* OutOfMemoryText = "Out of memory";
// Why a file could not be had: another program holds its lock.
inline constexpr const char* FileLockedText = "The file is locked by another program";
// Said first by a report whose opening of the pair completed a save that a
// dead process had committed: the pair read is the saved one.
inline constexpr const char* InterruptedSaveCompletedText = "An interrupted save was completed first.";

// The path made absolute and normalised (not resolving links), as the user
// is shown it in error messages.
std::string AbsolutePath(const std::string& path);

// The operating system's description of an error number.
std::string SystemErrorText(int error);

// What could not be done with a file or folder, its path made absolute, and
// why: "Cannot open file "/home/a/sound.mul". No such file or directory".
std::string CannotText(std::string_view what, const std::string& path, std::string_view reason);

// The errors of the file operations, in that form.
EFileError CannotOpenError(const std::string& path, std::string_view reason);
EFileError CannotOpenError(const std::string& path, int error);
EFileError CannotCreateError(const std::string& path, std::string_view reason);
EFileError CannotCreateError(const std::string& path, int error);
EFileError CannotWriteError(const std::string& path, int error);
EReadError CannotReadError(const std::string& path, int error);
EArchiveError CannotWriteFolderError(const std::string& folder, std::string_view reason);

// A save that failed after its commit point: its record stays, and the next
// opening of the pair completes it.
EArchiveError CompletedAtNextOpeningError(const EArchiveError& failure);

// An opening that met the record of a save and may not read the pair until
// that save is completed: the reason, the record's path, what to do.
EFileError CannotCompleteSaveError(const std::string& indexPath, const std::string& recordPath,
                                      std::string_view reason);
// An opening that met a save record it may not act on (damaged, unreadable,
// naming other files): nothing was changed; the reason, the record, what to do.
EFileError UnusableRecordError(const std::string& indexPath, const std::string& recordPath,
                                  std::string_view reason);
