/*
 * Builds the texts and error objects for failed file operations and returns them; throwing is left
 * to the caller. CannotText makes the common sentence, and the EFileError builders add the path as
 * it was given, so the message shows the absolute path while Path() still equals the caller's own
 * string. Overloads that take an error number turn it into words through SystemErrorText first.
 * The two longer texts about save records go through CannotOpenError, so their Path() is the
 * index's, not the record's.
 */
#include "files/ArchiveError.h"

#include <climits>
#include <cstring>
#include <filesystem>

#include "files/FileCalls.h"

// Beyond the current folder this works on text alone: in /home/a, "x/../sound.mul" becomes
// "/home/a/sound.mul" whether or not x exists.
std::string AbsolutePath(const std::string& path) {
  std::filesystem::path absolute(path);
  if (path.empty()) return path;
  if (absolute.is_relative()) {
    char folder[PATH_MAX];
    // A failed Getcwd, as when the current folder was deleted, gives the path back unchanged
    // instead of throwing, so the error being built is still reported.
    if (FileCalls.Getcwd(folder, sizeof folder) == nullptr) return path;
    absolute = std::filesystem::path(folder) / absolute;
  }
  return absolute.lexically_normal().string();
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string CannotText(std::string_view what, const std::string& path, std::string_view reason) {
  return "Cannot " + std::string(what) + " \"" + AbsolutePath(path) + "\". " + std::string(reason);
}

EFileError CannotOpenError(const std::string& path, std::string_view reason) {
  return EFileError(CannotText("open file", path, reason), path);
}

EFileError CannotOpenError(const std::string& path, int error) { return CannotOpenError(path, SystemErrorText(error)); }

EFileError CannotCreateError(const std::string& path, std::string_view reason) {
  return EFileError(CannotText("create file", path, reason), path);
}

EFileError CannotCreateError(const std::string& path, int error) {
  return CannotCreateError(path, SystemErrorText(error));
}

EFileError CannotWriteError(const std::string& path, int error) {
  return EFileError(CannotText("write file", path, SystemErrorText(error)), path);
}

EReadError CannotReadError(const std::string& path, int error) {
  return EReadError(CannotText("read file", path, SystemErrorText(error)), path);
}

EArchiveError CannotWriteFolderError(const std::string& folder, std::string_view reason) {
  return EArchiveError(CannotText("write folder", folder, reason));
}

// The failure's text must end without a full stop, since the added sentence begins with one. The
// result is a plain EArchiveError: handlers for EFileError or EReadError do not catch it, and a
// Path() the failure had is gone.
EArchiveError CompletedAtNextOpeningError(const EArchiveError& failure) {
  return EArchiveError(std::string(failure.what()) + ". The save is completed when the archive is next opened.");
}

EFileError CannotCompleteSaveError(const std::string& indexPath, const std::string& recordPath,
                                      std::string_view reason) {
  return CannotOpenError(indexPath, "An interrupted save of this archive cannot be completed: " +
                                        std::string(reason) + ". Its record is \"" + AbsolutePath(recordPath) +
                                        "\": open the archive once where its folder can be written (as the "
                                        "archive's owner, or with its disk mounted for writing) to complete it");
}

EFileError UnusableRecordError(const std::string& indexPath, const std::string& recordPath,
                               std::string_view reason) {
  return CannotOpenError(indexPath, "The save record \"" + AbsolutePath(recordPath) +
                                        "\" beside it cannot be used: " + std::string(reason) +
                                        ". Nothing was changed. If no program is saving this archive now, a save "
                                        "ended there before it was complete: move the record away to open the "
                                        "archive as it is, and keep it, with the files named "
                                        "\".*.pelorvane-save-*.tmp\" beside the archive, until the archive is known "
                                        "to be whole");
}
