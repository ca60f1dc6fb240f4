#pragma once
// Replacing both files of an archive's pair as one transaction, and
// completing a save that died part way.
//
// Calling sequence of a save
// --------------------------
//   TReplacingFile index(indexPath), data(dataPath);   // new files beside the targets
//   index.Write(...); data.Write(...);                  // the new bytes
//   CommitPair(index, data, locking);                   // both in place, or neither
// Nothing is in place before CommitPair; a TReplacingFile destroyed without
// it removes its new file, and so does a SIGINT, SIGTERM or SIGHUP.
//
// What CommitPair does, in order
// ------------------------------
//  1. Flushes both new files to disk.
//  2. Takes the pair's exclusive lock (TLockedPair), unless the caller holds
//     it; completes a dead save's record found there (RecoverPair), and
//     removes the temporary files of dead saves beside the two targets
//     (RemoveDeadTemporaries): only its own user's, only unlocked ones, and
//     none that a save record in the folder still names.
//  3. Flushes the folders that hold the new files, so that their names last
//     before anything names them.
//  4. Reads the new index back for its checksum, then writes the commit
//     record (CommitRecord.h) beside the index's real file:
//     whole and flushed under a temporary name, then renamed to its own,
//     with the old index's owner and permissions, so that whoever may read
//     the archive may read its record.
//  5. Flushes the index's folder: THE COMMIT POINT. Before it the old pair is
//     the truth; after it the new one is, and the save is completed even if
//     the process dies.
//  6. Swaps the new index with the old one in one step (a plain rename
//     where the file system cannot swap), so that the old one keeps a name,
//     then renames the new data file over the old one; flushes the folders;
//     only then removes the old index that the swap kept, so that no order
//     in which a power cut keeps folder changes can keep its removal and lose
//     the swap; last removes the record.
// From the record to its end the save holds SIGINT, SIGTERM and SIGHUP back.
// Its new files and its record are locked by it while it lives.
//
// Recovery
// --------
// Every opening of a pair (TArchivePair) first looks for a record beside the
// index's real file. Only a record owned by the opener, or by the owner of a
// file of the pair, is acted on; another user's is ignored, as if it were
// not there. The opener takes the pair's exclusive lock, then the record's
// (which a live save holds), and checks the record (CheckRecord): it must be
// whole, name exactly this pair, and each of its new files must be beside its
// target or already in place (the old index possibly still under the new
// one's name). Then it renames the new files still beside their targets
// (index first), flushes the folders, removes a kept old index and the
// record.
// A save that is complete on disk with only its record left is read as it
// is, also where the record cannot be removed (a read-only disk).
// Because step 3 makes the new files' names last before the record exists,
// a record is never taken for a save that did not reach its commit point.
// An opener that waits for the pair's lock to complete a save stops waiting
// as soon as another one has completed it: readers never wait behind readers.
//
// Errors
// ------
// Before the commit point: the write errors of TReplacingFile; "Cannot read
// file ..." naming the index when its read-back fails (the disk failing
// under the save); "Cannot create file ..." for a record that cannot be
// written; the old pair stays, and the new files are removed.
// After it: the data file's rename failing is undone where the index was
// swapped (the swap undone, the record withdrawn: nothing changed), and the
// error names the file; otherwise, and for a later failure, the record stays,
// and the error says that the save is completed when the pair is next opened. An opening whose record is damaged, unreadable, names
// other files, or whose files are not as a save leaves them fails with
// UnusableRecordError, naming the record and what to do, and changes
// nothing, and so does one whose read of the record or of a new file fails
// ("Cannot read file ..."). One that must rename files and cannot (a folder
// it may not write, a read-only disk) fails with CannotCompleteSaveError.
#include "files/CommitRecord.h"
#include "files/PairLock.h"
#include "files/ReplacingFile.h"

// The exclusive lock that a save holds across its commit: the caller's (an
// edit's, or one taken file by file as the save reached each), or else one
// that the save takes on the two paths just before it commits.
struct TSaveLocking {
  const TLockedPair* Held = nullptr;  // the pair's exclusive lock, taken by the caller on these paths
  TLockWait Wait;                     // how long the save's own lock waits
};

// Puts both new files in place as one transaction (see above). When both
// name one file, only the data file is put in place, with no record.
void CommitPair(TReplacingFile& index, TReplacingFile& data, const TSaveLocking& locking);

// Completes the save that a record beside the pair describes (see Recovery
// above). With pairLocked false it takes the pair's exclusive lock itself,
// waiting as told. Returns whether it put new files in place; a save that
// was complete on disk already is not counted, and its record stays where it
// cannot be removed.
bool RecoverPair(const TPairPlaces& places, const TLockWait& wait, bool pairLocked);

// Whether the pair may be read as it is: no record lies beside it that this
// process may act on, or the save it describes is complete on disk. Fails as
// RecoverPair does on a record that cannot be used. Asked under the pair's
// lock, where no save is half way.
bool NoSavePending(const TPairPlaces& places);
