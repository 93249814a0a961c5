// Module-internal: text of any origin written as XML 1.0 character data, so that a document
// stays well formed and a parser reads back exactly the text given wherever XML can carry it.
// Pure functions; any thread.
//
// - "&" and "<" are always written as "&amp;" and "&lt;"; ">" only where it would close "]]>"
//   in element text. Quotes are written as they are in element text; in an attribute value
//   (delimited by double quotes) "\"" becomes "&quot;" and "'" stays.
// - A carriage return becomes "&#13;" (a parser turns a bare one into a line feed); in an
//   attribute value a tab and a line feed become "&#9;" and "&#10;" (a parser turns them into
//   blanks). Elsewhere they stay as they are.
// - What XML 1.0 cannot carry at all, not even as a character reference, becomes U+FFFD (the
//   replacement character, EF BF BD): each control character other than tab, line feed and
//   carriage return (0x00 to 0x1F), U+FFFE and U+FFFF, and each byte that is not part of
//   well-formed UTF-8. The rest of the text is kept. DEL and U+0080 to U+009F are XML
//   characters and stay.
#pragma once

#include <string>
#include <string_view>

enum class EXmlPlace {
  kElementText,     // between a start tag and an end tag
  kAttributeValue,  // between the double quotes of an attribute
};

void AppendXmlCharacterData(std::string& strOut, std::string_view text, EXmlPlace ePlace);
