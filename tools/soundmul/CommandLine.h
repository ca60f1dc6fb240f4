#pragma once
// The command line of soundmul: one command word, its positional arguments
// and its options, checked against the command's description.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Exit codes of the tool.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;  // the operation failed; the files are as they were
inline constexpr int ExitUsage = 2;    // the command line was wrong

// A wrong command line; its message is one line for the user.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptionSpec {
  std::string_view Name;  // with its leading "--"
  std::string_view ValueName;  // empty for a flag
  std::string_view Help;
};

struct TArguments {
  std::vector<std::string> Positional;
  std::map<std::string, std::string, std::less<>> Options;  // a flag maps to ""

  bool Has(std::string_view option) const { return Options.find(option) != Options.end(); }
  std::optional<std::string> Value(std::string_view option) const;
};

// What a command needs of the archive INDEX DATA, its first two arguments:
// soundmul opens it so for the command (CommandPair.h).
enum class TPairUse { None, Reads, Edits };
class TCommandPair;

// What a positional argument is to its command. The checks made before a
// command runs read these, never how the usage spells the arguments. A pair
// is two parameters: its index file's, then its data file's.
enum class TRole {
  InputIndex,    // a pair that the command reads
  InputData,
  OutputIndex,   // a pair that it writes
  OutputData,
  InputFile,     // a sound file that it reads
  OutputFile,    // a sound file that it writes
  InputFolder,   // a folder whose sound files it reads
  OutputFolder,  // a folder that it writes sound files into
  NewPairFolder, // a folder that it writes a new pair into, never over one there
  Id,
  Name,
};

struct TParameter {
  std::string_view Name;  // as the usage shows it
  TRole Role;
};

struct TCommand {
  std::string_view Name;
  std::vector<TParameter> Parameters;  // the positional arguments, in order
  std::vector<TOptionSpec> Options;
  std::string_view Help;  // what the command does, a few lines
  // What it needs of the pair, by its arguments (a dry run only reads).
  TPairUse (*Pair)(const TArguments& arguments);
  int (*Run)(const TArguments& arguments, TCommandPair& pair);
};

// The arguments after the command word. "--" ends the options, so a name or
// file that begins with "--" can still be given. Throws EUsageError.
TArguments ParseArguments(const TCommand& command, const std::vector<std::string>& words);

// Whether the words ask for the command's help (a "--help" before any "--").
bool AsksForHelp(const std::vector<std::string>& words);

// The one-line synopsis and the full help of a command.
std::string Synopsis(const TCommand& command);
std::string CommandHelp(const TCommand& command);

// The width that the usage texts keep to.
inline constexpr size_t UsageWidth = 80;

// Each line of text that is wider than UsageWidth broken at spaces into lines
// that are not, each new line after `indent` spaces.
std::string Wrapped(std::string_view text, size_t indent = 0);

// A sound ID argument: decimal digits only, 0 to 4095. Throws EUsageError.
int ParseSoundId(const std::string& text);
