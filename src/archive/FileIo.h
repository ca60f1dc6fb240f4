#pragma once
// The file-system services the core needs, on POSIX calls: paths, flushes and
// the table of calls (FileSystem.h), replacing one file (ReplacingFile.h), and
// the pair's locks and commit (PairCommit.h).
#include "archive/FileSystem.h"
#include "archive/PairCommit.h"
#include "archive/ReplacingFile.h"
