/*
 * Builds JSON text by appending to one string, with a stack that holds one flag for each open
 * object or array. A value, or a bracket that opens one, first passes through BeginValue, which
 * writes the comma that is due and marks the enclosing level as no longer empty. Key writes its
 * text through String, so the comma falls before the key, and then sets a flag that keeps the
 * value after it from getting another. The caller must close each level that it opens.
 */
#include "Json.h"

#include "Text.h"

namespace {

// A control character (C0, DEL or C1), a quote or a backslash: written as an escape.
bool NeedsEscape(char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == u'"' || c == u'\\'; }

void AppendEscape(std::string& out, char16_t c) {
  switch (c) {
    case u'"': out += "\\\""; return;
    case u'\\': out += "\\\\"; return;
    case u'\b': out += "\\b"; return;
    case u'\f': out += "\\f"; return;
    case u'\n': out += "\\n"; return;
    case u'\r': out += "\\r"; return;
    case u'\t': out += "\\t"; return;
    default: {
      static const char Hex[] = "0123456789abcdef";
      // Two hex digits after the zeros are enough, since NeedsEscape passes nothing above 0x9F to
      // here: 0x9F itself gives Hex[9] and Hex[15], so 9f.
      out += "\\u00";
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
}

}  // namespace

void TJsonWriter::BeginValue() {
  if (!afterKey_ && !empty_.empty() && !empty_.back()) text_ += ',';
  if (!empty_.empty()) empty_.back() = false;
  afterKey_ = false;
}

TJsonWriter& TJsonWriter::Open(char bracket) {
  BeginValue();
  text_ += bracket;
  empty_.push_back(true);
  return *this;
}

TJsonWriter& TJsonWriter::Close(char bracket) {
  text_ += bracket;
  empty_.pop_back();
  return *this;
}

TJsonWriter& TJsonWriter::BeginObject() { return Open('{'); }
TJsonWriter& TJsonWriter::EndObject() { return Close('}'); }
TJsonWriter& TJsonWriter::BeginArray() { return Open('['); }
TJsonWriter& TJsonWriter::EndArray() { return Close(']'); }

TJsonWriter& TJsonWriter::Key(std::string_view key) {
  String(key);
  text_ += ':';
  // Set after String, whose BeginValue clears the flag.
  afterKey_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::Number(int64_t value) {
  BeginValue();
  text_ += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  BeginValue();
  text_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  BeginValue();
  text_ += "null";
  return *this;
}

TJsonWriter& TJsonWriter::String(std::u16string_view text) {
  BeginValue();
  text_ += '"';
  // Runs without an escape go through ToUtf8 whole, so that a surrogate pair
  // stays one character.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NeedsEscape(text[i])) continue;
    text_ += ToUtf8(text.substr(run, i - run));
    AppendEscape(text_, text[i]);
    run = i + 1;
  }
  text_ += ToUtf8(text.substr(run));
  text_ += '"';
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view text) { return String(FromUtf8(text)); }
