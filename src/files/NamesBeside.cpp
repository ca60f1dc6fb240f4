/*
 * Builds names for files kept beside a target, recognises them again, and removes abandoned ones.
 * Building and recognising share KeptName, KindTag and the length constants, so a change to the
 * form changes both, and files left under the old form are no longer recognised.
 * RemoveDeadTemporaries narrows a folder's listing by name first, then by what the opened file is,
 * and last by its lock.
 */
#include "files/NamesBeside.h"

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>

#include "files/Checksum.h"
#include "files/FileCalls.h"
#include "files/Paths.h"

namespace {

constexpr size_t WholeNameBytes = 64;
constexpr size_t ShortenedNameBytes = 32;
constexpr size_t RandomLetters = 12;
const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view TemporaryEnding = ".tmp";

std::string_view KindTag(TTemporaryKind kind) {
  return kind == TTemporaryKind::Save ? ".pelorvane-save-" : ".pelorvane-export-";
}

// The part of a name that names beside it keep: the whole name up to 64
// bytes; else its first 32, not cut inside a UTF-8 sequence, "~" and the
// checksum of the whole.
std::string KeptName(std::string_view name) {
  if (name.size() <= WholeNameBytes) return std::string(name);
  // The cut moves back while the first byte left out continues a character. If a three-byte
  // character starts at byte 31, byte 32 is a continuation, so keep drops to 31 and the whole
  // character is left out.
  size_t keep = ShortenedNameBytes;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char sum[24];
  std::snprintf(sum, sizeof sum, "~%016" PRIx64, Checksum(name));
  return std::string(name.substr(0, keep)) + sum;
}

std::string RandomLettersText() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  // The counter tells calls within one process apart, and the process number tells a forked child
  // from its parent, which share the seed.
  std::minstd_rand rng(seed ^ static_cast<unsigned>(FileCalls.Getpid()) ^ (counter++ * 2654435761u));
  std::string s;
  for (size_t i = 0; i < RandomLetters; ++i) s += Letters[rng() % (sizeof Letters - 1)];
  return s;
}

std::string InFolderOf(const std::string& path, const std::string& name) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

std::string NameBeside(const std::string& path, std::string_view ending) {
  return InFolderOf(path, "." + KeptName(FileNameOf(path)) + "." + std::string(ending));
}

bool IsNameBeside(std::string_view fileName, std::string_view ending) {
  // The 2 stands for the two dots, and the strict comparison demands at least one byte of name
  // between them: ".a.commit" has 9 bytes, more than 6 + 2.
  return fileName.size() > ending.size() + 2 && fileName[0] == '.' &&
         fileName.ends_with("." + std::string(ending));
}

std::string TemporaryBeside(const std::string& path, TTemporaryKind kind) {
  return InFolderOf(path, "." + KeptName(FileNameOf(path)) + std::string(KindTag(kind)) + RandomLettersText() +
                              std::string(TemporaryEnding));
}

bool IsTemporaryName(std::string_view fileName, std::string_view targetName, TTemporaryKind kind) {
  const std::string_view tag = KindTag(kind);
  // The part after the kept name has a fixed length for each kind: 16 + 12 + 4 = 32 bytes for a
  // save. Splitting from the end therefore works even when the target's own name contains the tag.
  const size_t tail = tag.size() + RandomLetters + TemporaryEnding.size();
  if (fileName.size() < 2 + tail || fileName[0] != '.' || !fileName.ends_with(TemporaryEnding)) return false;
  const std::string_view kept = fileName.substr(1, fileName.size() - 1 - tail);
  const std::string_view rest = fileName.substr(fileName.size() - tail);
  if (!rest.starts_with(tag)) return false;
  if (rest.substr(tag.size(), RandomLetters).find_first_not_of(Letters) != std::string_view::npos) return false;
  // The target goes through KeptName as well, so a name over 64 bytes is matched by its shortened
  // form and checksum.
  return targetName.empty() || kept == KeptName(targetName);
}

void RemoveDeadTemporaries(const std::string& folder, std::string_view targetName, TTemporaryKind kind,
                           const std::set<std::string>& pending) {
  std::vector<std::string> names;
  FileCalls.ListFolder(folder.c_str(), names);  // a folder that cannot be listed holds nothing to remove
  for (const std::string& name : names) {
    // A pending name is kept even if its writer is dead, because a record still needs that file.
    if (!IsTemporaryName(name, targetName, kind) || pending.count(name) != 0) continue;
    const std::string path = (std::filesystem::path(folder) / name).string();
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO of that name from hanging
    // the loop.
    int fd = FileCalls.OpenToRead(path.c_str(), O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const bool ours = FileCalls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == FileCalls.Geteuid();
    // Only a file whose lock can be had is a dead writer's.
    if (ours && FileCalls.Flock(fd, LOCK_EX | LOCK_NB) == 0) FileCalls.Unlink(path.c_str());
    // Closed only after the unlink, so the lock is held while the name is removed.
    FileCalls.Close(fd);
  }
}
