#pragma once
// Paths as the file operations take them: folders, links, and whether two
// paths name one file.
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
