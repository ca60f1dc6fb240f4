/*
 * Splits the words after a command into positional arguments and options, checks them against the
 * command's description, and builds the usage text from that same description. Parsing makes one
 * pass from left to right and throws at the first word that does not fit; the count of positional
 * arguments is checked only after it.
 */
#include "CommandLine.h"

#include <algorithm>

#include "archive/SoundArchive.h"

std::optional<std::string> TArguments::Value(std::string_view option) const {
  // The map's std::less<> lets find take the string_view without building a string.
  auto it = Options.find(option);
  if (it == Options.end()) return std::nullopt;
  return it->second;
}

namespace {

// The pointer returned leads into command.Options, so it lasts no longer than the command does.
const TOptionSpec* FindOption(const TCommand& command, std::string_view name) {
  for (const TOptionSpec& option : command.Options) {
    if (option.Name == name) return &option;
  }
  return nullptr;
}

}  // namespace

TArguments ParseArguments(const TCommand& command, const std::vector<std::string>& words) {
  TArguments arguments;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A single dash does not make an option: "-x" is positional.
    if (optionsEnded || !word.starts_with("--")) {
      arguments.Positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> value;
    // Only the first equals sign splits, so "--out=a=b" gives the name "--out" and the value
    // "a=b".
    if (size_t equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    const TOptionSpec* option = FindOption(command, name);
    if (option == nullptr) throw EUsageError("unknown option " + name + " for " + std::string(command.Name));
    if (option->ValueName.empty()) {
      // "--flag=" is refused too, since an empty value is still a value.
      if (value) throw EUsageError(name + " takes no value");
    } else if (!value) {
      if (i + 1 == words.size()) throw EUsageError(name + " needs a value: " + std::string(option->ValueName));
      // The next word is taken whatever it looks like, even "--" or another option's name.
      value = words[++i];
    }
    if (arguments.Options.count(name) != 0) throw EUsageError(name + " is given twice");
    arguments.Options[name] = value.value_or("");
  }
  if (arguments.Positional.size() != command.Parameters.size()) {
    throw EUsageError(std::string(command.Name) + " takes " + std::to_string(command.Parameters.size()) +
                      " arguments, not " + std::to_string(arguments.Positional.size()));
  }
  return arguments;
}

bool AsksForHelp(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // This reads the raw words, so help can be asked for without the arguments that ParseArguments
    // would demand.
    if (word == "--") return false;
    if (word == "--help") return true;
  }
  return false;
}

std::string Synopsis(const TCommand& command) {
  std::string line = "soundmul " + std::string(command.Name);
  for (const TParameter& parameter : command.Parameters) line += " " + std::string(parameter.Name);
  for (const TOptionSpec& option : command.Options) {
    line += " [" + std::string(option.Name);
    if (!option.ValueName.empty()) line += " " + std::string(option.ValueName);
    line += "]";
  }
  return line;
}

std::string CommandHelp(const TCommand& command) {
  // The synopsis stays one line: the completion and the manual page's check
  // read it whole.
  std::string text = "Usage: " + Synopsis(command) + "\n\n" + Wrapped(command.Help);
  if (!command.Options.empty()) {
    constexpr size_t HelpColumn = 20;
    text += "\nOptions:\n";
    for (const TOptionSpec& option : command.Options) {
      std::string left = "  " + std::string(option.Name);
      if (!option.ValueName.empty()) left += " " + std::string(option.ValueName);
      // Pads to column 20, or by two spaces when the option is too long for that: 11 characters
      // become 20, and 25 become 27.
      left.resize(std::max<size_t>(left.size() + 2, HelpColumn), ' ');
      text += Wrapped(left + std::string(option.Help) + "\n", HelpColumn);
    }
  }
  return text;
}

std::string Wrapped(std::string_view text, size_t indent) {
  std::string out;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Break at the last space that leaves the line within the width; a word
    // wider than that stays whole.
    for (size_t lead = 0; line.size() > UsageWidth - lead; lead = indent) {
      // A space at the limit itself will do, because it is dropped: with no lead, one at index 80
      // leaves a line of 80 characters. After an indent of 20 the search starts at index 60.
      const size_t space = line.rfind(' ', UsageWidth - lead);
      if (space == std::string_view::npos || space == 0) break;
      out += std::string(line.substr(0, space)) + "\n" + std::string(indent, ' ');
      line.remove_prefix(space + 1);
    }
    out += line;
    if (end < text.size()) out += '\n';
    // Steps over the newline as well; the last line may have none, hence the min.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

int ParseSoundId(const std::string& text) {
  // At most four digits keeps stoi from overflowing: "0007" gives 7, "00012" is refused here, and
  // "4096" gets through to fail the range check.
  bool digits = !text.empty() && text.size() <= 4;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  int id = digits ? std::stoi(text) : -1;
  if (id < 0 || id >= SoundSlotCount) {
    throw EUsageError("ID must be a decimal number from 0 to " + std::to_string(SoundSlotCount - 1) + ", not \"" +
                      text + "\"");
  }
  return id;
}
