/*
 * Escapes text in two layers: the outer function cuts it at each byte that is not UTF-8, and the
 * inner one escapes the well-formed stretch before the cut. Output is appended, so what strOut
 * already holds stays.
 */
#include "inletframework/XmlCharacterData.h"

#include "platform/fileaccess/TextChecks.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Writes well-formed UTF-8.
void AppendWellFormed(std::string& strOut, std::string_view text, EXmlPlace ePlace) {
  const bool bAttribute = ePlace == EXmlPlace::kAttributeValue;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        strOut += "&amp;";
        continue;
      case '<':
        strOut += "&lt;";
        continue;
      case '>':
        // "]]>" may not appear in element text; everywhere else ">" is an ordinary character.
        strOut += !bAttribute && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']' ? "&gt;" : ">";
        continue;
      case '"':
        strOut += bAttribute ? "&quot;" : "\"";
        continue;
      case '\r':
        strOut += "&#13;";
        continue;
      case '\t':
        strOut += bAttribute ? "&#9;" : "\t";
        continue;
      case '\n':
        strOut += bAttribute ? "&#10;" : "\n";
        continue;
      default:
        break;
    }
    // The cast matters where char is signed: a lead byte such as 0xC3 would be negative and pass
    // for a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      strOut += kReplacement;
    } else if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      strOut += kReplacement;  // U+FFFE and U+FFFF are no XML characters
      // With the loop's own step this passes all three bytes, leaving one replacement.
      i += 2;
    } else {
      strOut += c;
    }
  }
}

}  // namespace

void AppendXmlCharacterData(std::string& strOut, std::string_view text, EXmlPlace ePlace) {
  strOut.reserve(strOut.size() + text.size());
  while (!text.empty()) {
    const std::size_t nInvalid = FindInvalidUtf8(text);
    AppendWellFormed(strOut, text.substr(0, nInvalid), ePlace);
    if (nInvalid == std::string_view::npos) {
      break;
    }
    strOut += kReplacement;
    // For "a", 0xFF, "b" the index is 1: "a" is written, then the replacement, and the loop
    // resumes at "b".
    text.remove_prefix(nInvalid + 1);
  }
}
