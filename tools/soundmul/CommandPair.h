#pragma once
// How soundmul opens the archive its commands work on. Each command declares
// what it needs of the pair INDEX DATA, its first two arguments (TPairUse in
// its row of the command table), and gets it opened so: shared locks to read
// it, exclusive to edit it, held until the command ends, so that an edit
// started meanwhile by another program waits for this one's save and no edit
// is lost. The pair is opened when the command first asks for it: an import
// checks its sound file first, so that a file it cannot take is refused
// without waiting for the lock.
#include <chrono>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "archive/ArchivePair.h"

// The option of the commands that edit a pair.
inline const TOptionSpec NoWaitOption{"--no-wait", "",
                                      "fail at once (exit 1) when another program has the archive locked"};

// How long soundmul waits for a lock that another program holds.
inline constexpr std::chrono::minutes LockWaitLimit{10};

// Up to LockWaitLimit, saying once on standard error what it waits for when
// that is a terminal; not at all with --no-wait.
TLockWait LockWaitOf(const TArguments& arguments);

// The uses of the pair that the command table names: the same for every
// command line.
TPairUse NeedsNoPair(const TArguments& arguments);
TPairUse ReadsThePair(const TArguments& arguments);
TPairUse EditsThePair(const TArguments& arguments);

// The pair of a command line, opened as its command declares.
class TCommandPair {
 public:
  TCommandPair(const TArguments& arguments, TPairUse use) : arguments_(arguments), use_(use) {}
  // Opens the pair the first time.
  TArchivePair& Get();

 private:
  const TArguments& arguments_;
  TPairUse use_;
  std::optional<TArchivePair> pair_;
};

// Another pair to read, as diff reads two: shared, with soundmul's wait.
TArchivePair OpenToRead(const std::string& indexPath, const std::string& dataPath, const TArguments& arguments);
