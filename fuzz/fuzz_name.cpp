// The name codec both ways: the input read as a 40-byte name field, and read
// as UTF-16 text to be stored.
#include <cstdlib>
#include <cstring>
#include <string>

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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TSoundNameField field{};
  std::memcpy(field.data(), bytes, std::min<size_t>(size, field.size()));
  CheckDecode(field);

  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  CheckEncode(text);
  return 0;
}
