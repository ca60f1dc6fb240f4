#pragma once
// The file names sounds are exported under, and read back from: the two
// rules that make a sound's name fit for a file name, and the "NNNN-NAME.wav"
// names that export-all writes and import-all parses.
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A sound's name made fit for a file name, by one of two rules:
// - the name the editor's export dialog proposes: the directory separators
//   '/' and '\' become '_', and so do the dots of a name "." or "..", so the
//   proposal cannot point the dialog at another folder;
// - the part of the names export-all writes ("NNNN-NAME.wav"): every
//   character outside A-Z a-z 0-9 . _ - becomes '_', so no name can reach
//   outside the folder, hide a file or trouble a script.
std::u16string ProposedFileName(std::u16string_view name);
std::u16string PortableFileName(std::u16string_view name);

// "0042-door_open.wav": the ID in four digits, "-", the name by the portable
// rule and ".wav". Only ASCII characters.
std::string ExportFileName(int id, std::u16string_view name);

// What a folder file's name says, when it has the form of an exported file.
struct TExportFileName {
  int Id = -1;           // the four digits, 0 to 9999: above 4095 is out of range
  std::string NamePart;  // what follows "NNNN-", without ".wav"; empty for "NNNN.wav"
  friend bool operator==(const TExportFileName&, const TExportFileName&) = default;
};

// The extension of the files export-all writes, lower case without its dot.
inline constexpr std::string_view WaveExtensions[] = {"wav"};

// "0042-door.wav" gives 42 and "door", "0042.wav" 42 and "" (the extension
// in any case); any other name (not four digits then "-" or ".wav", or
// another extension) gives nothing. Given other extensions (lower case,
// without the dot), it takes names that end in any of them alike:
// "0042-door.flac".
std::optional<TExportFileName> ParseExportFileName(std::string_view fileName,
                                                   std::span<const std::string_view> extensions = WaveExtensions);
