// The name codec both ways: the input read as a 40-byte name field, and read
// as UTF-16 text to be stored, with the judgement of whether that text is
// stored as given; and soundmul's printable form of the input read as text
// of the command line or the file system.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Text.h"
#include "archive/SoundArchive.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Bytes 0x80 to 0x9F stand for other characters in the code page.
bool SameInCodePage(uint8_t byte) { return byte < 0x80 || byte >= 0xA0; }

void CheckDecode(const TSoundNameField& field) {
  std::u16string text = DecodeSoundName(field);
  size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  Check(text.size() == length);
  for (size_t i = 0; i < length; ++i) {
    Check(text[i] != 0);
    if (SameInCodePage(field[i])) Check(text[i] == field[i]);
  }
  // Storing the decoded text gives every byte of the field back.
  TSoundNameField stored = EncodeSoundName(text);
  for (size_t i = 0; i < length; ++i) Check(stored[i] == field[i]);
  if (length < field.size()) Check(stored[length] == 0);
}

void CheckEncode(const std::u16string& text) {
  TSoundNameField field = EncodeSoundName(text);
  size_t kept = std::min<size_t>(text.size(), SoundNameSize);
  // Latin-1 characters keep their byte; no character gives a zero byte.
  for (size_t i = 0; i < kept; ++i) {
    Check(field[i] != 0);
    if (text[i] != 0 && (text[i] < 0x80 || (text[i] >= 0xA0 && text[i] <= 0xFF))) Check(field[i] == text[i]);
  }
  if (text.size() < SoundNameSize) Check(field[text.size()] == 0);
  // The name read back is as long as what was stored, and stores the same.
  std::u16string back = DecodeSoundName(field);
  Check(back.size() == kept);
  Check(EncodeSoundName(back) == field);

  // A name is stored as given exactly when it is not refused; a refused
  // character does not come back as it was.
  const size_t unstorable = FirstUnstorableCharacter(text);
  Check(unstorable <= text.size());
  const bool storable = unstorable == text.size() && text.size() <= SoundNameSize;
  Check(NameRefusal(text).empty() == storable);
  if (storable) Check(back == text);
  if (unstorable < kept) Check(back[unstorable] != text[unstorable]);
}

// Strict UTF-8: shortest forms, no surrogates, nothing past U+10FFFF. Written
// here rather than taken from soundmul, whose decoder is what is checked.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                   : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Whether UTF-8 text holds a control character: C0, DEL, or C1 (U+0080 to
// U+009F, the bytes C2 80 to C2 9F).
bool HasControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Text shown on one line of a report is UTF-8 without control characters;
// text that already is keeps every byte. Text that holds no UTF-8 beyond
// ASCII (no two bytes from 0x80 up side by side) and fits a name field is
// shown as that field's name is: its bytes read as Windows-1252.
void CheckPrintable(std::string_view text) {
  const std::string shown = PrintableText(text);
  Check(IsUtf8(shown) && !HasControl(shown));
  if (IsUtf8(text) && !HasControl(text)) Check(shown == text);
  bool raw = text.size() <= SoundNameSize;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    raw = raw && byte != 0 && (i == 0 || byte < 0x80 || static_cast<unsigned char>(text[i - 1]) < 0x80);
  }
  if (raw) {
    TSoundNameField field{};
    std::memcpy(field.data(), text.data(), text.size());
    Check(shown == PrintableName(DecodeSoundName(field)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TSoundNameField field{};
  std::memcpy(field.data(), bytes, std::min<size_t>(size, field.size()));
  CheckDecode(field);

  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  CheckEncode(text);

  CheckPrintable(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return 0;
}
