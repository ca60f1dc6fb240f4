/*
 * Converts text between UTF-16 and UTF-8 and makes it fit for one-line reports and refusals. Both
 * directions work one code point at a time; a byte that starts no valid UTF-8 sequence is read as
 * a single Windows-1252 character. The printable forms build on both: bytes become UTF-16, control
 * characters are masked and the result is encoded again. No state is kept between calls.
 */
#include "Text.h"

#include <cstdio>

#include "archive/SoundArchive.h"

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the valid UTF-8 sequence at the start of text and its code
// point, or 0 when it is not one.
size_t DecodeUtf8(std::string_view text, char32_t& c) {
  // Reads the first byte unchecked, so text must not be empty; the loop in FromUtf8 sees to that.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > text.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  c = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < Smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i also steps over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  while (!text.empty()) {
    char32_t c = 0;
    size_t n = DecodeUtf8(text, c);
    if (n == 0) {
      // Only this one byte is consumed, and the next is tried as UTF-8 again.
      c = DecodeNameByte(static_cast<uint8_t>(text[0]));
      n = 1;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string PrintableName(std::u16string_view name) {
  std::u16string shown(name);
  for (char16_t& c : shown) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = u'?';
  }
  return ToUtf8(shown);
}

std::string PrintableText(std::string_view text) { return PrintableName(FromUtf8(text)); }

std::string ErrorLine(std::string_view message) { return "soundmul: " + PrintableText(message); }

std::string NameRefusal(std::u16string_view name) {
  const size_t at = FirstUnstorableCharacter(name);
  if (at < name.size()) {
    if (name[at] == 0) return "it holds a zero byte, which would end it";
    // Takes both halves of a surrogate pair, so that the message shows the whole character and its
    // real code point.
    const size_t units = IsHighSurrogate(name[at]) && at + 1 < name.size() && IsLowSurrogate(name[at + 1]) ? 2 : 1;
    const std::u16string_view character = name.substr(at, units);
    char32_t code = character[0];
    if (units == 2) code = 0x10000 + ((code - 0xD800) << 10) + (character[1] - 0xDC00);
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "U+%04X", static_cast<unsigned>(code));
    return "\"" + PrintableName(character) + "\" (" + codeText +
           ") is not a character of Windows-1252, the code page of sound names";
  }
  // Every character is storable by now and takes one byte in Windows-1252, so the unit count is
  // the byte count.
  if (name.size() > SoundNameSize) {
    return "it is " + std::to_string(name.size()) + " bytes long, and a name holds at most " +
           std::to_string(SoundNameSize);
  }
  return "";
}
