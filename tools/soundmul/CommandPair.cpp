/*
 * Opens a command's archive pair on first request, with the lock that its declared use calls for,
 * and keeps it for later requests. Also defines the fixed uses that ignore the command line.
 */
#include "CommandPair.h"

#include <unistd.h>

#include <iostream>

TLockWait LockWaitOf(const TArguments& arguments) {
  if (arguments.Has(NoWaitOption.Name)) return {};
  TLockWait wait{LockWaitLimit, {}};
  if (isatty(STDERR_FILENO) == 1) {
    wait.OnWaiting = [](const std::string& path) {
      std::cerr << "soundmul: waiting for \"" << AbsolutePath(path) << "\", which another program has locked (at most "
                << LockWaitLimit.count() << " minutes) ..." << std::endl;
    };
  }
  return wait;
}

TArchivePair& TCommandPair::Get() {
  if (!pair_) {
    const TLockKind kind = use_ == TPairUse::Edits ? TLockKind::Exclusive : TLockKind::Shared;
    // at() throws std::out_of_range when the command line has fewer than two positional arguments.
    pair_.emplace(arguments_.Positional.at(0), arguments_.Positional.at(1), kind, LockWaitOf(arguments_));
  }
  return *pair_;
}

TArchivePair OpenToRead(const std::string& indexPath, const std::string& dataPath, const TArguments& arguments) {
  return TArchivePair(indexPath, dataPath, TLockKind::Shared, LockWaitOf(arguments));
}

// The unused parameter gives these three the signature of TCommand::Pair.
TPairUse NeedsNoPair(const TArguments&) { return TPairUse::None; }
TPairUse ReadsThePair(const TArguments&) { return TPairUse::Reads; }
TPairUse EditsThePair(const TArguments&) { return TPairUse::Edits; }
