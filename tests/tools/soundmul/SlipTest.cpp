// A user's everyday slips on the command line: an output that names a file
// of the pair read, demo over an archive, a name that cannot be stored as
// given. Each is refused before anything is written, naming the files, with
// the pair byte for byte as it was; beside them, the forms that still work.
#include <filesystem>

#include "SoundmulTestSupport.h"

namespace {

// Only the last two members have defaults, so a refused case gives four values. False in
// KeepsThePair merely skips the comparison, it does not demand a change. A case that names a file
// in Creates must spell out KeepsThePair first, as ExportToANewFile does with true.
struct TSlipCase {
  const char* Label;
  std::vector<std::string> Arguments;  // "@x" is x in the test's folder
  int ExitCode;
  std::string Line;  // the first line: of standard error when refused, else of standard output; "@" as above
  bool KeepsThePair = true;
  std::string Creates = {};  // a file that a working command writes
};
// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// TSlipCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const TSlipCase& c, std::ostream* out) { *out << c.Label; }

// WithParamInterface adds only the parameter, since the fixture base already brings the test class
// itself.
class SlipTest : public TArchivePairTest, public ::testing::WithParamInterface<TSlipCase> {
 protected:
  void SetUp() override {
    TArchivePairTest::SetUp();
    TFixtureArchive archive;
    archive.AddRecord(0, "alpha", Pattern(100, 1));
    archive.AddRecord(1, "beta", Pattern(60, 2));
    WriteArchive(archive);
    // The folder has to exist for "x/../sound.mul" to resolve: POSIX looks up x before it steps
    // back out of it.
    std::filesystem::create_directory(PathOf("x"));
    // The target is relative, so it is resolved from the link's own folder and leads to the data
    // file there, whatever the working directory is.
    std::filesystem::create_symlink("sound.mul", PathOf("link.wav"));
    // A hard link needs an existing file, so this comes after the archive is written. Resolving
    // its path still gives hard.idx: only the identity of the file tells that it is the index.
    std::filesystem::create_hard_link(IndexPath(), PathOf("hard.idx"));
    // One plain name, one with characters outside Windows-1252 and one whose accented letter the
    // code page has. The 20 bytes of samples are the count that ImportNamedAfterItsFile expects in
    // its message.
    for (const char* name : {"in.wav", "\u65E5\u672C\u8A9E.wav", "caf\u00E9_1.wav"}) {
      WriteFile(PathOf(name), WaveFile(Pattern(20, 2)));
    }
  }
  // Every "@" is replaced, wherever it stands, so a case cannot use the character for itself. The
  // rest of the word is appended directly, so PathOf("") must end in a separator: "@new.wav"
  // becomes the folder's path followed by new.wav. Expected messages go through here too, which
  // gives them the same paths as the arguments.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? PathOf("") : std::string(1, c);
    return out;
  }
};

TEST_P(SlipTest, RefusesBeforeWritingOrWorks) {
  const TSlipCase& slip = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& word : slip.Arguments) arguments.push_back(Expand(word));
  // Taken after SetUp has made its links and waves and before the run, so that a difference can
  // only come from the command.
  const std::vector<std::string> before = FileNames();

  TRunResult run = RunSoundmulProgram(arguments);
  EXPECT_EQ(run.ExitCode, slip.ExitCode) << run.Err;
  // A refusal is read from standard error and a success from standard output. Only the first line
  // is compared, so later lines, such as those of demo, are free to change.
  const std::vector<std::string> lines = SplitLines(slip.ExitCode == 0 ? run.Out : run.Err);
  EXPECT_EQ(lines.empty() ? "" : lines[0], Expand(slip.Line)) << run.Out << run.Err;
  if (slip.KeepsThePair) ExpectFilesAsTheyWere();
  // The comparison of the pair would not notice a stray new file, so a refused command must also
  // leave the list of names unchanged.
  if (slip.ExitCode != 0) {
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(FileNames(), before) << "a refused command wrote a file";
  }
  // Only the file's existence is checked, not its content.
  if (!slip.Creates.empty()) {
    EXPECT_TRUE(std::filesystem::exists(Expand(slip.Creates)));
  }
}

// Builds the expected refusal with "@" still in the paths, for Expand to fill in later. The path
// as typed and the file it leads to are separate: for ExportThroughASymbolicLink they are
// "@link.wav" and "@sound.mul". Callers put "soundmul: " in front themselves.
std::string OverThePair(const std::string& output, const std::string& given, const std::string& file,
                        const std::string& command) {
  // reindex has two outputs and may write over its own pair when both are given in order, so its
  // advice differs from that of a command with one output.
  const bool reindex = command == "reindex";
  // Compared before expansion, so the index must be passed exactly as "@soundidx.mul"; any other
  // text is called the data file.
  return output + " \"" + given + "\" is the archive's " + (file == "@soundidx.mul" ? "index file" : "data file") +
         " \"" + file + "\", which " + command + " reads: nothing was written. To keep the archive, " +
         (reindex ? "name two new files, or INDEX DATA again as OUT_INDEX OUT_DATA (in that order) to re-index in "
                    "place"
                  : "name another file as " + output);
}

// Unlike OverThePair, this includes the "soundmul: " prefix. fromFileName changes two places, the
// origin of the name and the advice, because a name taken from a file is mended with --name.
std::string Unstorable(const std::string& name, const std::string& reason, bool fromFileName = false) {
  return "soundmul: the name \"" + name + "\"" + (fromFileName ? " taken from the file name" : "") +
         " cannot be stored: " + reason + ". Nothing was changed: " +
         (fromFileName ? "give the name to store with --name NAME"
                       : "give a name of at most 40 characters of Windows-1252");
}

// Also the stem of a wave that SetUp writes. The messages name its first character, U+65E5, as the
// one refused.
const char Japanese[] = "\u65E5\u672C\u8A9E";
// A plain array, so it needs wrapping in std::string before a literal can be joined to it with +.
const char NotWindows1252[] = " is not a character of Windows-1252, the code page of sound names";

// Labels become parts of test names, so they must be unique and hold only letters and digits. In
// the raw byte case the literal is split after \x93 because a hex escape takes in every hex digit
// that follows, and c, a and f are all hex digits. The name of 41 letters is one over the limit of
// 40.
INSTANTIATE_TEST_SUITE_P(
    Slips, SlipTest,
    ::testing::Values(
        TSlipCase{"ExportToTheDataFile", {"export", "@soundidx.mul", "@sound.mul", "0", "@sound.mul"}, 2,
                  "soundmul: " + OverThePair("OUT.wav", "@sound.mul", "@sound.mul", "export")},
        TSlipCase{"ExportToTheIndex", {"export", "@soundidx.mul", "@sound.mul", "0", "@soundidx.mul"}, 2,
                  "soundmul: " + OverThePair("OUT.wav", "@soundidx.mul", "@soundidx.mul", "export")},
        TSlipCase{"ExportByAnotherSpelling", {"export", "@soundidx.mul", "@sound.mul", "0", "@x/../sound.mul"}, 2,
                  "soundmul: " + OverThePair("OUT.wav", "@x/../sound.mul", "@sound.mul", "export")},
        TSlipCase{"ExportThroughASymbolicLink", {"export", "@soundidx.mul", "@sound.mul", "0", "@link.wav"}, 2,
                  "soundmul: " + OverThePair("OUT.wav", "@link.wav", "@sound.mul", "export")},
        TSlipCase{"ExportToAHardLinkOfTheIndex", {"export", "@soundidx.mul", "@sound.mul", "0", "@hard.idx"}, 2,
                  "soundmul: " + OverThePair("OUT.wav", "@hard.idx", "@soundidx.mul", "export")},
        TSlipCase{"ReindexSwapped", {"reindex", "@soundidx.mul", "@sound.mul", "@sound.mul", "@soundidx.mul"}, 2,
                  "soundmul: " + OverThePair("OUT_INDEX", "@sound.mul", "@sound.mul", "reindex")},
        TSlipCase{"ReindexDataOverTheData", {"reindex", "@soundidx.mul", "@sound.mul", "@new.idx", "@sound.mul"}, 2,
                  "soundmul: " + OverThePair("OUT_DATA", "@sound.mul", "@sound.mul", "reindex")},
        TSlipCase{"ReindexIndexOverTheIndex", {"reindex", "@soundidx.mul", "@sound.mul", "@soundidx.mul", "@new.mul"},
                  2, "soundmul: " + OverThePair("OUT_INDEX", "@soundidx.mul", "@soundidx.mul", "reindex")},
        TSlipCase{"DemoOverAPair", {"demo", "@."}, 2,
                  "soundmul: DIR \"@.\" already holds \"@soundidx.mul\" and \"@sound.mul\", and demo never replaces "
                  "an archive: nothing was written. Name a new folder, or one without soundidx.mul and sound.mul"},
        TSlipCase{"RenameToJapanese", {"rename", "@soundidx.mul", "@sound.mul", "0", Japanese}, 2,
                  Unstorable(Japanese, "\"\u65E5\" (U+65E5)" + std::string(NotWindows1252))},
        TSlipCase{"RenameTo41Characters", {"rename", "@soundidx.mul", "@sound.mul", "0", std::string(41, 'n')}, 2,
                  Unstorable(std::string(41, 'n'), "it is 41 bytes long, and a name holds at most 40")},
        TSlipCase{"RenameToCafeAndASnowman", {"rename", "@soundidx.mul", "@sound.mul", "0", "caf\u00E9\u2603"}, 2,
                  Unstorable("caf\u00E9\u2603", "\"\u2603\" (U+2603)" + std::string(NotWindows1252))},
        // Raw Windows-1252 bytes are shown as the characters they stand for,
        // and the character refused as it was given.
        TSlipCase{"RenameToRawBytesAndASnowman",
                  {"rename", "@soundidx.mul", "@sound.mul", "0", "\x93" "caf\xE9\x94\u2603"}, 2, Unstorable("\u201C" "caf\u00E9\u201D\u2603", "\"\u2603\" (U+2603)" + std::string(NotWindows1252))},
        // U+0080 given as UTF-8 is no character of the code page (its byte 0x80
        // is the euro sign); a control character shows as '?'.
        TSlipCase{"RenameToU0080", {"rename", "@soundidx.mul", "@sound.mul", "0", "a\u0080"}, 2,
                  Unstorable("a?", "\"?\" (U+0080)" + std::string(NotWindows1252))},
        TSlipCase{"RenameBeyondUFFFF", {"rename", "@soundidx.mul", "@sound.mul", "0", "a\U0001F514"}, 2,
                  Unstorable("a\U0001F514", "\"\U0001F514\" (U+1F514)" + std::string(NotWindows1252))},
        TSlipCase{"ImportWithSuchAName", {"import", "@soundidx.mul", "@sound.mul", "4", "@in.wav", "--name", Japanese},
                  2, Unstorable(Japanese, "\"\u65E5\" (U+65E5)" + std::string(NotWindows1252))},
        TSlipCase{"ImportNamedAfterSuchAFile",
                  {"import", "@soundidx.mul", "@sound.mul", "4", "@" + std::string(Japanese) + ".wav"}, 2,
                  Unstorable(std::string(Japanese) + ".wav", "\"\u65E5\" (U+65E5)" + std::string(NotWindows1252),
                             true)},
        // What still works.
        TSlipCase{"ReindexInPlace", {"reindex", "@soundidx.mul", "@sound.mul", "@soundidx.mul", "@sound.mul"}, 0,
                  "Re-indexed archive written to @soundidx.mul and @sound.mul", false},
        TSlipCase{"ExportToANewFile", {"export", "@soundidx.mul", "@sound.mul", "0", "@new.wav"}, 0, "", true,
                  "@new.wav"},
        TSlipCase{"DemoIntoANewFolder", {"demo", "@new"}, 0, "Demo archive written:", true, "@new/sound.mul"},
        TSlipCase{"RenameToAWindows1252Name", {"rename", "@soundidx.mul", "@sound.mul", "0", "caf\u00E9_1"}, 0,
                  "ID 0: renamed to \"caf\u00E9_1\"", false},
        TSlipCase{"ImportNamedAfterItsFile", {"import", "@soundidx.mul", "@sound.mul", "4", "@caf\u00E9_1.wav"}, 0,
                  "ID 4: imported \"caf\u00E9_1.wav\", 20 sample bytes", false}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
