#pragma once
// Paths as the file operations take them: folders, links, and whether two
// paths name one file.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// The folder that holds the path ("." for a bare name).
std::string FolderOf(const std::string& path);

// The file name at the end of the path.
std::string FileNameOf(const std::string& path);

// The path itself, or, when it is a symbolic link, the file the link leads
// to (made absolute, every link resolved): where bytes written "through" the
// path land, and the folder a file replacing it must be created in.
std::string ResolveLink(const std::string& path);

// Where the path puts a file: its folder made absolute with every link
// resolved, then its name. Two paths of one place give the same text, whether
// a file is there or not; the folder must exist ("" when it does not).
std::string PlaceOf(const std::string& path);

// Whether both paths name one file: the same device and inode, through links
// too; or, when neither exists yet, the same place (links on the way resolved).
bool AreSameFile(const std::string& first, const std::string& second);

// Whether writing `output` would put bytes over `file`, a file that exists:
// the same file by device and inode, whatever the spelling (a hard link
// too). A symbolic link at the end of `output` counts as the file it leads
// to when the writer follows it (followLink, as TReplacingFile does unless
// told otherwise) and as itself when the writer replaces the link (as
// TReplacingBatch does). An output not there yet writes over nothing.
bool WritesOverFile(const std::string& output, const std::string& file, bool followLink = true);

// A file's identity: its device and inode. Every name of one file gives the
// same (a hard link, a symbolic link followed), and a file that a save puts
// in its place has another.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};
TFileIdentity IdentityOf(const struct stat& st);
// The identity of the file the path names now, a link followed (or, with
// followLink false, the link itself); nothing when there is none.
std::optional<TFileIdentity> IdentityOf(const std::string& path, bool followLink = true);

// What a later look tells a file by: its identity, which a save that
// replaces the file changes, and its size and modification time, which a
// write into it changes.
struct TFileStamp {
  TFileIdentity Identity;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// The stamp of the file the path names now (links followed); nothing when
// there is none.
std::optional<TFileStamp> StampOf(const std::string& path);
