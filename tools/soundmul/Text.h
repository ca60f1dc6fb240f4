#pragma once
// Text between the archive's UTF-16 names and the UTF-8 of the command line
// and the terminal.
#include <string>
#include <string_view>

std::string ToUtf8(std::u16string_view text);

// Bytes that are not valid UTF-8 are taken one by one as the Windows-1252
// character of that byte (DecodeNameByte), so that a name or a file name
// written in that code page is stored as its own bytes. Text that is valid
// UTF-8 is always read as UTF-8, even where its bytes could be Windows-1252.
std::u16string FromUtf8(std::string_view text);

// A name as one field of a line: control characters, which could break the
// line or drive the terminal, are shown as '?'.
std::string PrintableName(std::u16string_view name);

// Text of the command line or the file system (file names, messages that
// quote them) made fit for one line of a report, as PrintableName: bytes
// that are not UTF-8 are shown as the Windows-1252 characters FromUtf8 takes
// them for, so a file name reads as the name it would be stored as, and as
// list shows that name later.
std::string PrintableText(std::string_view text);

// Why a name cannot be stored as given in a slot's name field, or "" when
// it can (FirstUnstorableCharacter): its first character that Windows-1252
// lacks, shown and by its code point; a zero byte; or its length past the
// field's 40 bytes. A name is never stored otherwise than as given.
std::string NameRefusal(std::u16string_view name);

// A failure as one line of standard error: "soundmul: " and the message made
// printable, without the newline.
std::string ErrorLine(std::string_view message);
