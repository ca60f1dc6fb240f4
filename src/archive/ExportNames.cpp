/*
 * Builds file names from sound names and takes exported ones apart again. ExportFileName puts the
 * ID before what PortableFileName returns; ParseExportFileName cuts at the last dot and after the
 * leading digits. Characters replaced by '_' are not recovered.
 */
#include "archive/ExportNames.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t IdDigits = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::u16string ProposedFileName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c == u'/' || c == u'\\') c = u'_';
  }
  if (out == u"." || out == u"..") out.assign(out.size(), u'_');
  return out;
}

std::u16string PortableFileName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    const bool kept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                      c == u'_' || c == u'-';
    if (!kept) c = u'_';
  }
  return out;
}

std::string ExportFileName(int id, std::u16string_view name) {
  char prefix[16];
  // The width is a minimum: 12345 prints five digits, and ParseExportFileName refuses that name
  // because '-' does not follow the fourth.
  std::snprintf(prefix, sizeof prefix, "%04d-", id);
  std::string fileName = prefix;
  for (char16_t c : PortableFileName(name)) fileName += static_cast<char>(c);  // ASCII by the rule
  return fileName + "." + std::string(WaveExtensions[0]);
}

std::optional<TExportFileName> ParseExportFileName(std::string_view fileName,
                                                   std::span<const std::string_view> extensions) {
  // The portable rule keeps dots, so only the last one ends the name: "0042-a.b.wav" gives "a.b".
  const size_t dot = fileName.rfind('.');
  // The length test comes first, so all_of never reads past a short name.
  if (dot == std::string_view::npos || dot < IdDigits ||
      !std::all_of(fileName.begin(), fileName.begin() + IdDigits, IsDigit)) {
    return std::nullopt;
  }
  std::string extension(fileName.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return c | 0x20; });
  if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) return std::nullopt;
  const std::string_view rest = fileName.substr(IdDigits, dot - IdDigits);
  if (!rest.empty() && rest[0] != '-') return std::nullopt;
  // Four checked digits cannot make stoi throw.
  return TExportFileName{std::stoi(std::string(fileName.substr(0, IdDigits))),
                         std::string(rest.empty() ? rest : rest.substr(1))};
}
