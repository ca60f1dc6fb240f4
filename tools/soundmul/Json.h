#pragma once
// The reports' --json form: one JSON document on standard output, written by
// TJsonWriter. Names are the archive's own text (Windows-1252 decoded), so any
// character may be in them: the writer escapes what JSON requires and every
// control character, and writes the rest as UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"

// The option of the reports (info, list, verify, diff).
inline const TOptionSpec JsonOption{"--json", "", "print the report as one JSON document"};

inline bool WantsJson(const TArguments& arguments) { return arguments.Has(JsonOption.Name); }

// Builds a document value by value; it puts the commas itself. Inside an
// object every value follows its Key.
class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view key);
  TJsonWriter& Number(int64_t value);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Null();
  TJsonWriter& String(std::u16string_view text);
  // Text of the program itself, UTF-8.
  TJsonWriter& String(std::string_view text);

  // The document, ended by a newline.
  std::string Text() const { return text_ + "\n"; }

 private:
  void BeginValue();
  TJsonWriter& Open(char bracket);
  TJsonWriter& Close(char bracket);

  std::string text_;
  std::vector<bool> empty_;  // for each open object or array: nothing in it yet
  bool afterKey_ = false;
};
