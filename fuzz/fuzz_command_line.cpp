// soundmul's command line: the input, split at zero bytes, is the words after
// the command word, parsed against an import-like and a rename-like command;
// every positional word then goes through the UTF-8 decoding into a stored
// name, and through the ID parser.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Text.h"
#include "archive/ExportNames.h"
#include "archive/SoundArchive.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

TPairUse NoPair(const TArguments&) { return TPairUse::None; }
int RunNothing(const TArguments&, TCommandPair&) { return ExitSuccess; }

constexpr TParameter Index{"INDEX", TRole::InputIndex}, Data{"DATA", TRole::InputData}, Id{"ID", TRole::Id};

const TCommand FuzzCommands[] = {
    {"import", {Index, Data, Id, {"FILE", TRole::InputFile}}, {{"--name", "NAME", ""}, {"--convert", "", ""}}, "",
     NoPair, RunNothing},
    {"rename", {Index, Data, Id, {"NAME", TRole::Name}}, {}, "", NoPair, RunNothing},
};

void CheckText(const std::string& word) {
  const std::u16string text = FromUtf8(word);
  Check(text.size() <= word.size());
  // The decoded text (which has no lone surrogate) survives the way back
  // through UTF-8; ASCII comes back unchanged.
  Check(FromUtf8(ToUtf8(text)) == text);
  bool ascii = true;
  for (char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) Check(ToUtf8(text) == word);
  // A printed name holds no control character.
  for (char c : PrintableName(text)) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  // A stored name is never cut short by its own characters, and reads back
  // as bytes that store the same.
  const TSoundNameField field = EncodeSoundName(text);
  const std::u16string back = DecodeSoundName(field);
  Check(back.size() == std::min<size_t>(text.size(), SoundNameSize));
  Check(EncodeSoundName(back) == field);
  for (char16_t c : PortableFileName(text)) Check(c < 0x80 && c != u'/' && c != 0);
  // A word in which no two bytes from 0x80 up stand side by side holds no
  // UTF-8 beyond ASCII: its bytes are Windows-1252, and each is stored as
  // itself.
  bool raw = true;
  for (size_t i = 1; i < word.size(); ++i) {
    raw = raw && (static_cast<unsigned char>(word[i - 1]) < 0x80 || static_cast<unsigned char>(word[i]) < 0x80);
  }
  if (raw && word.size() <= SoundNameSize) {
    Check(NameRefusal(text).empty());
    for (size_t i = 0; i < field.size(); ++i) Check(field[i] == (i < word.size() ? static_cast<uint8_t>(word[i]) : 0));
  }
}

void CheckId(const std::string& word) {
  try {
    const int id = ParseSoundId(word);
    Check(id >= 0 && id < SoundSlotCount && std::to_string(id).size() <= word.size());
  } catch (const EUsageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(bytes[i]);
    }
  }
  for (const TCommand& command : FuzzCommands) {
    AsksForHelp(words);
    try {
      const TArguments arguments = ParseArguments(command, words);
      Check(arguments.Positional.size() == command.Parameters.size());
      for (const auto& [name, value] : arguments.Options) {
        bool known = false;
        for (const TOptionSpec& option : command.Options) known = known || option.Name == name;
        Check(known);
      }
      CheckId(arguments.Positional[2]);
      if (auto name = arguments.Value("--name")) CheckText(*name);
    } catch (const EUsageError&) {
    }
  }
  for (const std::string& word : words) CheckText(word);
  return 0;
}
