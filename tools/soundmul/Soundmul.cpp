// soundmul's command table and the run of one command line: the word that
// picks the command, its checked arguments, and the exit code.
#include "Soundmul.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "Text.h"
#include "files/ArchiveError.h"
#include "files/Paths.h"
#include "files/SignalCleanup.h"
#include "wave/Conversion.h"

namespace {

// The parameters that most commands share: the pair they work on and a slot.
constexpr TParameter Index{"INDEX", TRole::InputIndex};
// A data file has to stand right after its index in a command's parameter list: the checks below
// find it as the index's position plus one and never look at its role.
constexpr TParameter Data{"DATA", TRole::InputData};
constexpr TParameter Id{"ID", TRole::Id};

// Each row holds the command's name, its parameters in the order they are typed, its options, its
// help text, the function that tells how the pair is used and the function that does the work.
// Usage, FindCommand and the checks all read this table, and the checks go by the roles, so a new
// row is listed, found and checked without other changes here.
const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"info", {Index, Data}, {JsonOption},
       "Prints the number of IDs in the index, of sounds and of deleted slots, the size of the data "
       "file and the bytes of it that no entry uses.\n",
       ReadsThePair, RunInfo},
      {"list", {Index, Data}, {JsonOption},
       "Prints one tab-separated line for each ID from 0 to 4095: ID, Offset, Length, Extra, "
       "state (present, empty or deleted) and name (\"No sound\" for an empty slot).\n",
       ReadsThePair, RunList},
      {"export", {Index, Data, Id, {"OUT.wav", TRole::OutputFile}}, {},
       "Writes the sound of slot ID as a WAVE file, exactly as the editor's Export WAV does. An "
       "OUT.wav that is INDEX or DATA, by any name or link, is refused.\n",
       ReadsThePair, RunExport},
      {"export-all", {Index, Data, {"DIR", TRole::OutputFolder}}, {},
       "Writes every sound to DIR (created when missing) as NNNN-NAME.wav: the ID in four digits "
       "and the name with every character outside A-Z a-z 0-9 . _ - replaced by _. Every file is "
       "written under a temporary name and renamed into place once all are flushed to disk, so a "
       "file under its final name is always whole. Slots whose sound cannot be built or written "
       "are listed on standard error; the others are still written.\n",
       ReadsThePair, RunExportAll},
      {"import-all", {Index, Data, {"DIR", TRole::InputFolder}},
       {{"--convert", "", "take every sound file (NNNN-NAME.flac and the like) and convert each as "
                          "import --convert does"},
        {"--dry-run", "", "report what would be imported (\"would import\") and write nothing (under "
                          "shared locks)"},
        NoWaitOption},
       "Imports every file of DIR named NNNN-NAME.wav or NNNN.wav (four digits, 0000 to 4095) into "
       "slot NNNN: the inverse of export-all; with --convert, of any extension that --convert reads. "
       "A file whose data chunk holds exactly the slot's sample bytes is left out, so an untouched "
       "folder changes nothing; a file cut short never counts as unchanged. A slot that has a sound "
       "keeps its name; an empty or deleted slot takes NAME. Every other file of DIR is skipped, on a "
       "line that names it and says why. Files that fail (an ID out of range, two files for one ID, "
       "a file that cannot be read, converted or imported) are listed on standard error, one line "
       "each with the reason and the name shown as standard output shows names; the others are still "
       "imported. The records are appended to a new data file beside the old one, and both files are "
       "put in place once at the end: both are replaced or neither. The archive is never loaded "
       "whole. Prints a line for each skipped file and each imported slot and the counts imported, "
       "unchanged, skipped and failed. Exits with 1 when any file failed.\n",
       ImportAllUse, RunImportAll},
      {"import", {Index, Data, Id, {"FILE", TRole::InputFile}},
       {{"--name", "NAME", "the name to store, as given or refused (default: the file-name part of FILE)"},
        {"--convert", "", "convert any sound file that libsndfile reads (WAVE of any form, FLAC, Ogg, "
                          "Opus, MP3, AIFF and more) to 16-bit mono at 22050 Hz first "
                          "(a file already in that form is stored bit for bit)"},
        NoWaitOption},
       "Stores FILE in slot ID and writes the archive back. Without --convert the file must be a "
       "16-bit mono PCM WAVE file at 22050 Hz (its header plain or extensible); a file in another "
       "form is refused with what it is (format, samples, channels, rate). With --convert, a file "
       "whose sample rate no sound has (outside 1000 Hz to 1 MHz), or that is cut short or damaged, "
       "is refused, changing nothing.\n",
       EditsThePair, RunImport},
      {"rename", {Index, Data, Id, {"NAME", TRole::Name}}, {NoWaitOption},
       "Gives the sound of slot ID a new name and writes the archive back. A name is stored as "
       "given: one of more than 40 bytes, with a character outside Windows-1252 or a zero byte is "
       "refused, and so is a slot whose record is shorter than 40 bytes or lies outside the data "
       "file.\n",
       EditsThePair, RunRename},
      {"delete", {Index, Data, Id}, {NoWaitOption},
       "Marks slot ID deleted and writes the archive back. The record's bytes stay in the data "
       "file until the archive is re-indexed.\n",
       EditsThePair, RunDelete},
      {"reindex", {Index, Data, {"OUT_INDEX", TRole::OutputIndex}, {"OUT_DATA", TRole::OutputData}},
       {NoWaitOption},
       "Writes the compacted archive: every sound once, back to back in ID order, and every empty "
       "slot marked deleted. OUT_INDEX OUT_DATA naming INDEX DATA, in that order, re-index in place; "
       "any other output that is a file of INDEX DATA is refused.\n",
       ReindexUse, RunReindex},
      {"diff",
       {{"INDEX_A", TRole::InputIndex}, {"DATA_A", TRole::InputData},
        {"INDEX_B", TRole::InputIndex}, {"DATA_B", TRole::InputData}},
       {JsonOption},
       "Compares two archives slot by slot: their sample bytes and names, not where the records lie, "
       "so a re-indexed copy shows no difference. Prints one tab-separated line for each slot that "
       "differs: ID, kind, the name in A and the name in B (empty for a slot without sound), then "
       "the counts. The kinds:\n"
       "  added          no sound in A (empty or deleted), a sound in B\n"
       "  removed        a sound in A, an empty slot in B that is not marked deleted\n"
       "  deleted        a sound in A, the deleted marker in B\n"
       "  renamed        the same samples, another name\n"
       "  sound          the same name, other samples\n"
       "  renamed+sound  another name and other samples\n"
       "A slot without sound in both, empty or deleted, is no difference. A slot whose record in A "
       "or B does not lie whole inside its data file cannot be read: it is listed with the kind "
       "unreadable and counted on a line of its own. Exits with 0 when the archives hold the same "
       "sounds and names, 1 when they differ, 2 for wrong usage, a file that cannot be read or a "
       "slot that cannot be read.\n",
       NeedsNoPair, RunDiff},
      {"verify", {Index, Data}, {JsonOption},
       "Reports slots whose record runs outside the data file, is shorter than 40 bytes or has an "
       "odd number of sample bytes, slots that share a record, and the bytes no entry uses. When "
       "opening the archive completed a save that had died after its commit point, the first line "
       "is \"An interrupted save was completed first.\" Exits with 0 when the archive is sound, 1 "
       "otherwise.\n",
       ReadsThePair, RunVerify},
      {"demo", {{"DIR", TRole::NewPairFolder}}, {},
       "Writes a small archive of synthesized sounds to DIR/soundidx.mul and DIR/sound.mul. A DIR "
       "that holds either file already is refused: an archive is never replaced.\n",
       NeedsNoPair, RunDemo},
  };
  // The table is built on the first call and then lives until the program ends, so references and
  // pointers into it stay valid.
  return commands;
}

// The position of the command's first parameter of that role, if it has one.
std::optional<size_t> ParameterOf(const TCommand& command, TRole role) {
  // A role can occur twice, as both index files of diff do; the first position wins, so for diff
  // InputIndex gives 0 and never 2.
  for (size_t i = 0; i < command.Parameters.size(); ++i) {
    if (command.Parameters[i].Role == role) return i;
  }
  return std::nullopt;
}

// Gives a std::string rather than the stored form of the name, so that the messages can be joined
// with +.
std::string NameOf(const TCommand& command, size_t parameter) {
  return std::string(command.Parameters[parameter].Name);
}

// Both halves of a pair given as one file (the same device and inode, links
// followed) would make one half's save replace the other's.
void CheckPairsAreTwoFiles(const TCommand& command, const TArguments& arguments) {
  // Writing the bound as index + 1 keeps the neighbour inside the list and also holds for an empty
  // list, where size() - 1 would wrap round to a huge number.
  for (size_t index = 0; index + 1 < command.Parameters.size(); ++index) {
    const TRole role = command.Parameters[index].Role;
    // Only an index starts a pair. For reindex and diff the loop compares positions 0 with 1 and 2
    // with 3, but not files of different pairs, so diff may be given the same archive twice.
    if (role != TRole::InputIndex && role != TRole::OutputIndex) continue;
    if (AreSameFile(arguments.Positional[index], arguments.Positional[index + 1])) {
      // Run catches this type, prints the command's help after the message and returns the usage
      // exit code.
      throw EUsageError(NameOf(command, index) + " and " + NameOf(command, index + 1) + " are one file");
    }
  }
}

// An output that is a file of the pair the command reads would replace that
// file, or write into it, while it is read: refused before anything is
// opened, whatever the spelling, through a symbolic link (which an output
// follows) or as a hard link. A pair written over the pair read, the outputs
// naming the inputs in order, is the in-place form (reindex's), saved under
// the pair's lock.
void CheckOutputsAreNotItsPair(const TCommand& command, const TArguments& arguments) {
  const std::optional<size_t> index = ParameterOf(command, TRole::InputIndex);
  // A command without an input pair, such as demo, has nothing here that an output could replace.
  if (!index) return;
  const size_t data = *index + 1;
  const std::vector<std::string>& paths = arguments.Positional;
  const std::optional<size_t> outIndex = ParameterOf(command, TRole::OutputIndex);
  // Both outputs must match, each its own input. With the names swapped, or only one of them
  // reused, this test fails and the loop below refuses the command: INDEX DATA given again as DATA
  // INDEX stops at OUT_INDEX, which is then the data file.
  if (outIndex && WritesOverFile(paths[*outIndex], paths[*index]) &&
      WritesOverFile(paths[*outIndex + 1], paths[data])) {
    return;
  }
  for (size_t output = 0; output < command.Parameters.size(); ++output) {
    const TRole role = command.Parameters[output].Role;
    // Only roles that name a single output file are compared with the pair, so commands that have
    // none of them, such as info or rename, pass through the loop untouched.
    if (role != TRole::OutputFile && role != TRole::OutputIndex && role != TRole::OutputData) continue;
    // Each output is held against both halves of the pair, since an output index written over the
    // data file does as much harm as one written over the index. The second member is the word for
    // that half in the message.
    for (auto [input, what] : {std::pair{*index, "index file"}, std::pair{data, "data file"}}) {
      if (!WritesOverFile(paths[output], paths[input])) continue;
      // Only a command with an output index can work in place, so only there does the advice offer
      // it. For reindex it ends "or INDEX DATA again as OUT_INDEX OUT_DATA (in that order) to
      // re-index in place"; for export it is "name another file as OUT.wav".
      const std::string remedy =
          outIndex ? "name two new files, or " + NameOf(command, *index) + " " + NameOf(command, data) +
                         " again as " + NameOf(command, *outIndex) + " " + NameOf(command, *outIndex + 1) +
                         " (in that order) to re-index in place"
                   : "name another file as " + NameOf(command, output);
      // The output is quoted as it was typed and the input by its absolute path, so that the user
      // can see which file is meant when a link or another spelling hides that they are the same.
      throw EUsageError(NameOf(command, output) + " \"" + paths[output] + "\" is the archive's " + what + " \"" +
                        AbsolutePath(paths[input]) + "\", which " + std::string(command.Name) +
                        " reads: nothing was written. To keep the archive, " + remedy);
    }
  }
}

// A new pair never replaces an archive, nor half of one: whatever stands
// under either of its names in the folder (a link included) is kept.
void CheckNoPairInItsFolder(const TCommand& command, const TArguments& arguments) {
  const std::optional<size_t> folder = ParameterOf(command, TRole::NewPairFolder);
  if (!folder) return;
  const std::string& dir = arguments.Positional[*folder];
  // Collects every name that is taken before refusing, so that one message names both files when
  // both are there.
  std::string found;
  for (std::string_view name : {NewIndexFileName, NewDataFileName}) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken. A folder that does not exist yet gives "not found" and passes, and the error_code
    // form reports a failure without throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) continue;
    // The first path opens with a quote and a later one with " and " before its quote, which gives
    // "A" and "B" for two finds and "A" alone for one.
    found += (found.empty() ? "\"" : " and \"") + AbsolutePath(path.string()) + "\"";
  }
  if (!found.empty()) {
    throw EUsageError(NameOf(command, *folder) + " \"" + dir + "\" already holds " + found + ", and " +
                      std::string(command.Name) + " never replaces an archive: nothing was written. Name a new " +
                      "folder, or one without " + std::string(NewIndexFileName) + " and " +
                      std::string(NewDataFileName));
  }
}

// "-" names no file: soundmul reads and writes sounds only as files, never
// through standard input or output, so "-" is refused rather than taken as
// a file of that name; "./-" names such a file.
void CheckNoDash(const TCommand& command, const TArguments& arguments) {
  for (size_t i = 0; i < command.Parameters.size(); ++i) {
    const TRole role = command.Parameters[i].Role;
    // Only a word that is exactly "-" is refused, and only where a single sound file is named;
    // index, data and folder parameters are not looked at.
    if ((role == TRole::InputFile || role == TRole::OutputFile) && arguments.Positional[i] == "-") {
      throw EUsageError(NameOf(command, i) +
                        " \"-\" is refused: sounds are not read from standard input or written to standard "
                        "output (write ./- for a file named -)");
    }
  }
}

// The general help, printed for --help and after errors that come before a command is known. Later
// errors show the help of that one command instead.
std::string Usage() {
  std::string text = "Usage:\n";
  for (const TCommand& command : Commands()) text += "  " + Synopsis(command) + "\n";
  // LockWaitLimit is printed as a bare count before the word "minutes", so it has to be a duration
  // in minutes. The text ends with the heading of the extension list, which is added outside
  // Wrapped so that the loop alone decides its line breaks.
  text += "\n" + Wrapped(
      "IDs are decimal, 0 to 4095. \"soundmul COMMAND --help\" describes a command; \"soundmul --version\" prints "
      "the version. Sounds are read and written as files only: \"-\" as OUT.wav or FILE is refused (write ./- for "
      "a file of that name).\n"
      "Exit codes: 0 success, 1 the operation failed (the files are left as they were), 2 wrong usage (also an "
      "output that is a file of the archive read, demo over an archive, a name that cannot be stored as given: "
      "nothing is written). export-all and import-all exit with 1 when some files failed (the others are still "
      "written); verify with 1 when it finds problems; diff with 1 when the archives differ and 2 when one or a "
      "slot of one cannot be read. A command waits up to " + std::to_string(LockWaitLimit.count()) +
      " minutes for an archive that another program has locked; the edits' --no-wait fails at once instead.\n"
      "\n--convert reads the sound files of these extensions (in any case):");
  // The one list: import-all --convert takes these, and the completion reads them here.
  for (size_t i = 0; i < std::size(SoundFileExtensions); ++i) {
    // Puts twelve extensions on a line: entries 0, 12, 24 and so on start a new indented line, and
    // the others follow after a space. The dot is added here, so the entries of the list must not
    // carry one.
    text += (i % 12 == 0 ? "\n  ." : " .") + std::string(SoundFileExtensions[i]);
  }
  return text + "\n";
}

// Matches the whole name with its case. The pointer leads into the static table and needs no
// release; it is null for an unknown word, which Run tests before using it.
const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& command : Commands()) {
    if (command.Name == name) return &command;
  }
  return nullptr;
}

// Only the problem goes through ErrorLine, as it may quote what the user typed. The usage text
// must not, because its line breaks would be shown as '?'. The code is returned rather than passed
// to exit, so callers can return it in one step.
int UsageError(const std::string& problem, const std::string& usage) {
  std::cerr << ErrorLine(problem) << "\n\n" << usage;
  return ExitUsage;
}

int Run(const std::vector<std::string>& words) {
  // This test has to come first, since the lines after it read words[0].
  if (words.empty()) return UsageError("no command given", Usage());
  // Words after help are ignored, so "help rename" prints the general usage; --version below
  // refuses them instead.
  if (words[0] == "--help" || words[0] == "help") {
    std::cout << Usage();
    return ExitSuccess;
  }
  if (words[0] == "--version") {
    if (words.size() > 1) return UsageError("--version takes no arguments", Usage());
    // PELORVANE_VERSION is joined to its neighbours by the compiler, so it must be defined as a
    // string literal.
    std::cout << "soundmul " PELORVANE_VERSION "\n";
    return ExitSuccess;
  }
  const TCommand* command = FindCommand(words[0]);
  if (command == nullptr) return UsageError("unknown command \"" + words[0] + "\"", Usage());

  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // Help is answered before the arguments are parsed, so that it can be asked for without giving
  // the words the command requires.
  if (AsksForHelp(rest)) {
    std::cout << CommandHelp(*command);
    return ExitSuccess;
  }
  // Only usage errors are turned into the usage exit code here, also when the pair or the command
  // itself throws one. Any other exception passes on to SoundmulMain.
  try {
    // Parsing comes first because the checks read Positional by the position of the parameter, and
    // so rely on one word for each parameter in the table's order.
    const TArguments arguments = ParseArguments(*command, rest);
    CheckPairsAreTwoFiles(*command, arguments);
    CheckNoDash(*command, arguments);
    CheckOutputsAreNotItsPair(*command, arguments);
    CheckNoPairInItsFolder(*command, arguments);
    // The row's function sees the arguments, so the use of the pair can depend on an option. The
    // pair is built only after all the checks have passed, and as a local it lasts until the
    // command has returned.
    TCommandPair pair(arguments, command->Pair(arguments));
    // The command chooses its own exit code, which is how diff and verify report a finding without
    // throwing.
    return command->Run(arguments, pair);
  } catch (const EUsageError& error) {
    return UsageError(error.what(), CommandHelp(*command));
  }
}

}  // namespace

int SoundmulMain(const std::vector<std::string>& words) {
  IgnoreFileSizeSignal();  // a file-size limit fails a write with "File too large"
  try {
    return Run(words);
  } catch (const std::exception& error) {
    // Report lines already printed are pushed out before the error, so that they come in order
    // where both streams go to the same terminal or file.
    std::cout.flush();
    std::cerr << ErrorLine(error.what()) << "\n";
    // A failure while running gives this code, while a wrong command line has already been
    // answered with ExitUsage inside Run.
    return ExitFailure;
  }
}
