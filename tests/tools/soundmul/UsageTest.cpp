// Wrong command lines end with exit code 2 and the usage text, touching
// nothing; --help prints the usage and succeeds, within 80 columns.
#include <algorithm>

#include "CommandLine.h"
#include "SoundmulTestSupport.h"

namespace {

// One wrong command line and the complaint it must get. Label becomes part of the test's name, so
// it must be unique in the suite and made of letters and digits.
struct TUsageCase {
  const char* Label;
  std::vector<std::string> Arguments;  // "@x" is a file in the test's folder
  std::string Problem;                 // the first line on standard error
};

// GoogleTest builds a new fixture for each case, so each has a temporary folder to itself and what
// one case leaves there cannot reach the next.
class UsageTest : public TempDirTestWithParam<TUsageCase> {
 protected:
  // Only a leading "@" is replaced: "@in.wav" becomes the path of in.wav in the folder, while
  // "4096", "--name" and the empty word pass through as they are. "@./out.mul" keeps its "./",
  // which gives a second spelling of the path that "@out.mul" gives.
  std::vector<std::string> Expand(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& word : words) out.push_back(word.starts_with("@") ? PathOf(word.substr(1)) : word);
    return out;
  }
};

// The folder gets a real archive pair with a sound in slot 0, so a command that went ahead in
// spite of its bad arguments would have something to change. The archive kept in memory is the
// reference that both files are compared with afterwards.
TEST_P(UsageTest, PrintsTheProblemAndTheUsageAndChangesNothing) {
  TFixtureArchive archive;
  archive.AddRecord(0, "alpha", Pattern(20, 1));
  archive.Write(PathOf("soundidx.mul"), PathOf("sound.mul"));
  WriteFile(PathOf("in.wav"), WaveFile(Pattern(20, 2)));
  // The link's target is relative, so it resolves to the sound.mul beside it: two names, one file,
  // which comparing the paths as text would miss.
  std::filesystem::create_symlink("sound.mul", PathOf("link.mul"));

  TRunResult run = RunSoundmulProgram(Expand(GetParam().Arguments));
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  std::vector<std::string> lines = SplitLines(run.Err);
  // Stops here when standard error is empty, since lines[0] below would then read past the end of
  // the vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "soundmul: " + GetParam().Problem);
  EXPECT_NE(run.Err.find("Usage:"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFile(PathOf("soundidx.mul")), archive.Index);
  EXPECT_EQ(ReadFile(PathOf("sound.mul")), archive.Data);
  // The output names that the cases use: a refused export or reindex must not leave even an empty
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.wav")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.mul")));
}

// The cases append the refused word in quotes, so an empty ID ends the message with "". They wrap
// that word in std::string because + cannot join two character arrays.
const char IdProblem[] = "ID must be a decimal number from 0 to 4095, not ";

// Most cases have one fault, so that the expected line can come from one check alone. The IDs
// "12a" and " 1" are there because a lenient parser such as strtol would read them as 12 and 1.
// For the second pair of diff, the first pair is a good one, so that the complaint must name
// INDEX_B and DATA_B.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        TUsageCase{"NoCommand", {}, "no command given"},
        TUsageCase{"UnknownCommand", {"frobnicate"}, "unknown command \"frobnicate\""},
        TUsageCase{"IdTooLarge", {"export", "@soundidx.mul", "@sound.mul", "4096", "@out.wav"},
                   IdProblem + std::string("\"4096\"")},
        TUsageCase{"IdNegative", {"delete", "@soundidx.mul", "@sound.mul", "-1"}, IdProblem + std::string("\"-1\"")},
        TUsageCase{"IdHex", {"export", "@soundidx.mul", "@sound.mul", "0x10", "@out.wav"},
                   IdProblem + std::string("\"0x10\"")},
        TUsageCase{"IdEmpty", {"rename", "@soundidx.mul", "@sound.mul", "", "x"}, IdProblem + std::string("\"\"")},
        TUsageCase{"IdWithLetters", {"import", "@soundidx.mul", "@sound.mul", "12a", "@in.wav"},
                   IdProblem + std::string("\"12a\"")},
        TUsageCase{"IdWithSpace", {"delete", "@soundidx.mul", "@sound.mul", " 1"}, IdProblem + std::string("\" 1\"")},
        TUsageCase{"MissingArgument", {"delete", "@soundidx.mul", "@sound.mul"}, "delete takes 3 arguments, not 2"},
        TUsageCase{"ExtraArgument", {"info", "@soundidx.mul", "@sound.mul", "more"}, "info takes 2 arguments, not 3"},
        TUsageCase{"DiffOfOneArchive", {"diff", "@soundidx.mul", "@sound.mul"}, "diff takes 4 arguments, not 2"},
        TUsageCase{"DryRunOfImport", {"import", "@soundidx.mul", "@sound.mul", "1", "@in.wav", "--dry-run"},
                   "unknown option --dry-run for import"},
        TUsageCase{"UnknownOption", {"import", "@soundidx.mul", "@sound.mul", "1", "@in.wav", "--force"},
                   "unknown option --force for import"},
        TUsageCase{"OptionOfAnotherCommand", {"list", "@soundidx.mul", "@sound.mul", "--convert"},
                   "unknown option --convert for list"},
        TUsageCase{"MissingOptionValue", {"import", "@soundidx.mul", "@sound.mul", "1", "@in.wav", "--name"},
                   "--name needs a value: NAME"},
        // One file for both halves of a pair: by name, through a link, or an output not there yet.
        TUsageCase{"OneFileForBoth", {"delete", "@sound.mul", "@sound.mul", "0"}, "INDEX and DATA are one file"},
        TUsageCase{"OneFileThroughLink", {"rename", "@link.mul", "@sound.mul", "0", "x"},
                   "INDEX and DATA are one file"},
        TUsageCase{"OneOutputFile", {"reindex", "@soundidx.mul", "@sound.mul", "@out.mul", "@./out.mul"},
                   "OUT_INDEX and OUT_DATA are one file"},
        TUsageCase{"FlagWithValue", {"import", "@soundidx.mul", "@sound.mul", "1", "@in.wav", "--convert=yes"},
                   "--convert takes no value"},
        TUsageCase{"OneFileForBothHalvesOfA", {"diff", "@soundidx.mul", "@soundidx.mul", "@soundidx.mul", "@sound.mul"},
                   "INDEX_A and DATA_A are one file"},
        TUsageCase{"OneFileForBothHalvesOfB", {"diff", "@soundidx.mul", "@sound.mul", "@sound.mul", "@link.mul"},
                   "INDEX_B and DATA_B are one file"},
        TUsageCase{"ExportToDash", {"export", "@soundidx.mul", "@sound.mul", "0", "-"},
                   "OUT.wav \"-\" is refused: sounds are not read from standard input or written to standard "
                   "output (write ./- for a file named -)"},
        TUsageCase{"ImportFromDash", {"import", "@soundidx.mul", "@sound.mul", "1", "-"},
                   "FILE \"-\" is refused: sounds are not read from standard input or written to standard "
                   "output (write ./- for a file named -)"},
        TUsageCase{"VersionWithMore", {"--version", "extra"}, "--version takes no arguments"}),
    [](const auto& info) { return std::string(info.param.Label); });

// FirstLine is compared whole, so a change to a command's synopsis has to be made here too.
struct THelpCase {
  const char* Label;
  std::vector<std::string> Arguments;
  std::string FirstLine;
};

// Needs no temporary folder: no case names a file that has to exist.
class HelpTest : public ::testing::TestWithParam<THelpCase> {};

TEST_P(HelpTest, PrintsUsageOnStandardOutput) {
  TRunResult run = RunSoundmulProgram(GetParam().Arguments);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  ASSERT_FALSE(run.Out.empty());
  EXPECT_EQ(SplitLines(run.Out)[0], GetParam().FirstLine);
}

// In "export-all a --help" the arguments are too few for the command, yet help is expected: --help
// has to win over the argument count. PELORVANE_VERSION must be a string literal, as it is joined
// to "soundmul " by standing next to it.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpTest,
    ::testing::Values(THelpCase{"Tool", {"--help"}, "Usage:"},
                      THelpCase{"Import", {"import", "--help"}, "Usage: soundmul import INDEX DATA ID FILE [--name NAME] [--convert] [--no-wait]"},
                      THelpCase{"HelpAmongArguments", {"export-all", "a", "--help"}, "Usage: soundmul export-all INDEX DATA DIR"},
                      THelpCase{"Verify", {"verify", "--help"}, "Usage: soundmul verify INDEX DATA [--json]"},
                      THelpCase{"Version", {"--version"}, "soundmul " PELORVANE_VERSION}),
    [](const auto& info) { return std::string(info.param.Label); });

// The usage and every command's help keep to 80 columns, whatever the
// terminal: no line is wider.
TEST(UsageWidthTest, EveryLineOfTheHelpFitsEightyColumns) {
  // The commands are taken from the usage text itself, so a new command listed there is checked
  // without a change here.
  const TRunResult usage = RunSoundmulProgram({"--help"});
  ASSERT_EQ(usage.ExitCode, 0);
  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const std::string& line : SplitLines(usage.Out)) {
    // The prefix is 11 characters long, so the command's name starts at index 11 and runs to the
    // next space: in "  soundmul import INDEX" that space is at 17, and 6 characters give
    // "import". With no space after the name, the count is huge and substr stops at the line's
    // end.
    if (line.starts_with("  soundmul ")) helps.push_back({line.substr(11, line.find(' ', 11) - 11), "--help"});
  }
  // Guards against a vacuous pass: if the usage were laid out differently, no line would match the
  // prefix and only the general help would be measured.
  ASSERT_GT(helps.size(), 1u) << usage.Out;
  for (const std::vector<std::string>& arguments : helps) {
    const TRunResult run = RunSoundmulProgram(arguments);
    ASSERT_EQ(run.ExitCode, 0) << arguments[0];
    for (const std::string& line : SplitLines(run.Out)) {
      // Columns are characters: bytes that do not continue a UTF-8 sequence.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      // A two-byte "é" (C3 A9) counts once: C3 masked with C0 is C0, A9 masked is 80. A failure
      // does not stop the loop, so one run reports each line that is too wide.
      EXPECT_LE(columns, 80) << arguments[0] << " --help: " << line;
    }
  }
}

struct TWrapCase {
  const char* Label;
  std::string Text;
  size_t Indent;
  std::string Wrapped;
};
// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// TWrapCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const TWrapCase& c, std::ostream* out) { *out << c.Label; }

class WrapTest : public ::testing::TestWithParam<TWrapCase> {};

// The space at which a line is broken is dropped, so a broken line ends in its last word; the
// comparison is exact, trailing spaces and newlines included.
TEST_P(WrapTest, BreaksAtTheLastSpaceThatFits) {
  EXPECT_EQ(Wrapped(GetParam().Text, GetParam().Indent), GetParam().Wrapped);
}

const std::string Ten = "abcdefghi ";  // ten columns with its space
// Ten has to stay above this line: constants of one file are initialised in the order in which
// they stand.
const std::string Fifty = Ten + Ten + Ten + Ten + Ten;
const std::string Indent(20, ' ');

// The first two cases sit on either side of the limit: 70 + 10 columns stay whole, 70 + 11 break
// at the space in column 70, leaving a line of 69. In the indented case 16 words of ten columns
// follow an indent of 20; six fit on a line (20 + 59 = 79), so they fall 6, 6 and 4, and the last
// line keeps its trailing space. The 90-column word is broken before and after, never inside.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    ::testing::Values(
        TWrapCase{"EightyColumnsStay", Fifty + Ten + Ten + "abcdefghij\n", 0, Fifty + Ten + Ten + "abcdefghij\n"},
        TWrapCase{"EightyOneBreak", Fifty + Ten + Ten + "abcdefghijk", 0, Fifty + Ten + "abcdefghi\nabcdefghijk"},
        // An option's help: 80 columns, then 60 after the indent.
        TWrapCase{"IndentedContinuations", Indent + Fifty + Fifty + Fifty + Ten, 20,
                  Indent + Fifty + "abcdefghi\n" + Indent + Fifty + "abcdefghi\n" + Indent + Ten + Ten + Ten + Ten},
        TWrapCase{"LinesKeptApart", "one\n\ntwo\n", 0, "one\n\ntwo\n"},
        TWrapCase{"AWordWiderThanTheLineStaysWhole", "a " + std::string(90, 'x') + " b", 0,
                  "a\n" + std::string(90, 'x') + " b"}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
