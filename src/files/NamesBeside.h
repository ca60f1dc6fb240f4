#pragma once
// The names of the files that the program keeps beside another file, and the
// removal of those that a dead writer left.
//
// Each name begins with "." and the file's own name, so that a user can tell
// whose it is: kept whole up to 64 bytes, a longer one as its first 32 bytes,
// "~" and a checksum of the whole, so that every target has names of its own
// and any name the file system takes for the file leaves room for the rest:
//   .NAME.commit                                the commit record of the pair whose index is NAME
//   .NAME.pelorvane-save-XXXXXXXXXXXX.tmp       a new file of a save of NAME (12 random letters and digits)
//   .NAME.pelorvane-export-XXXXXXXXXXXX.tmp     a new file of export-all for NAME
// Besides a save's own record, which the save removes when it is done (or
// the opening that completes it), the program removes only files of the last
// two forms: its own new files, and others only when they are provably a
// dead writer's (RemoveDeadTemporaries).
#include <set>
#include <string>
#include <string_view>

// Who writes a temporary file: a save (of a pair or of one file), or export-all.
enum class TTemporaryKind { Save, Export };

// The path of the fixed name with the ending beside the file: ".NAME.ending".
std::string NameBeside(const std::string& path, std::string_view ending);
// Whether the file name has that form, for any file.
bool IsNameBeside(std::string_view fileName, std::string_view ending);

// A fresh name for a new file beside the file at the path, in the folder of
// the path.
std::string TemporaryBeside(const std::string& path, TTemporaryKind kind);

// Whether the file name is one that TemporaryBeside gives for a file named
// targetName (any target when it is empty).
bool IsTemporaryName(std::string_view fileName, std::string_view targetName, TTemporaryKind kind);

// Removes the temporary files of the kind for targetName (any target when
// empty) from the folder that are provably a dead writer's: a regular file,
// not a link, owned by this user, whose lock no live writer holds (a writer
// holds its new file locked while it lives), and not one of `pending`, the
// names that a save record in the folder still needs.
void RemoveDeadTemporaries(const std::string& folder, std::string_view targetName, TTemporaryKind kind,
                           const std::set<std::string>& pending = {});
