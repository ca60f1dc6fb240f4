#pragma once
// The handlers of soundmul's commands. Each takes the checked arguments,
// writes its report to standard output and returns the exit code; a failure
// is thrown (EArchiveError) and reported by the caller.
#include "CommandLine.h"

int RunInfo(const TArguments& arguments);
int RunList(const TArguments& arguments);
int RunVerify(const TArguments& arguments);
int RunExport(const TArguments& arguments);
int RunExportAll(const TArguments& arguments);
int RunImport(const TArguments& arguments);
int RunImportAll(const TArguments& arguments);
int RunDiff(const TArguments& arguments);
int RunRename(const TArguments& arguments);
int RunDelete(const TArguments& arguments);
int RunReindex(const TArguments& arguments);
int RunDemo(const TArguments& arguments);
