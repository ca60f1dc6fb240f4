#pragma once
// The handlers of soundmul's commands and what each needs of the archive.
// Each takes the checked arguments and the pair opened as its row of the
// command table declares, writes its report to standard output and returns
// the exit code; a failure is thrown (EArchiveError) and reported by the
// caller.
#include <string_view>

#include "CommandLine.h"
#include "CommandPair.h"

// The names of the pair that demo writes into its folder (TRole::NewPairFolder).
inline constexpr std::string_view NewIndexFileName = "soundidx.mul";
inline constexpr std::string_view NewDataFileName = "sound.mul";

// What the commands whose use depends on their arguments need of the pair.
// import-all: edits it, but only reads it in a dry run.
TPairUse ImportAllUse(const TArguments& arguments);
// reindex: edits the pair written over; reads it when the copy goes elsewhere.
TPairUse ReindexUse(const TArguments& arguments);

int RunInfo(const TArguments& arguments, TCommandPair& pair);
int RunList(const TArguments& arguments, TCommandPair& pair);
int RunVerify(const TArguments& arguments, TCommandPair& pair);
int RunExport(const TArguments& arguments, TCommandPair& pair);
int RunExportAll(const TArguments& arguments, TCommandPair& pair);
int RunImport(const TArguments& arguments, TCommandPair& pair);
int RunImportAll(const TArguments& arguments, TCommandPair& pair);
int RunDiff(const TArguments& arguments, TCommandPair& pair);
int RunRename(const TArguments& arguments, TCommandPair& pair);
int RunDelete(const TArguments& arguments, TCommandPair& pair);
int RunReindex(const TArguments& arguments, TCommandPair& pair);
int RunDemo(const TArguments& arguments, TCommandPair& pair);
