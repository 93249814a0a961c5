/*
 * Decides whether a text may name a method or a sample, and gives the first objection in words; an
 * empty result means it may. Both kinds of name share one check of the text, and method names then
 * pass further rules because they become file names.
 */
#include "platform/methodrecord/MethodNames.h"

#include "platform/fileaccess/TextChecks.h"

namespace {

// The reason shared by method and sample names, or empty.
std::string CheckShownText(std::string_view text, const char* pszWhat) {
  if (text.find_first_not_of(" \t") == std::string_view::npos) {
    return std::string(text.empty() ? "the name is empty" : "the name is only blanks") + ": a " + pszWhat +
           " needs a name";
  }
  if (const std::size_t nAt = FindControlCharacter(text); nAt != std::string_view::npos) {
    // U+0080 to U+009F take two bytes in UTF-8, the first 0xC2; both are needed to show the
    // character whole.
    const std::size_t nBytes = text[nAt] == '\xC2' ? 2 : 1;  // a C1 control in UTF-8
    return "the name holds a control character (" + MakeControlCharactersVisible(text.substr(nAt, nBytes)) +
           ", byte " + std::to_string(nAt + 1) + "): a " + pszWhat + "'s name is shown as it is, and may not hold one";
  }
  if (const std::size_t nAt = FindInvalidUtf8(text); nAt != std::string_view::npos) {
    return "the name is not UTF-8 text (byte " + std::to_string(nAt + 1) + ")";
  }
  return std::string();
}

}  // namespace

std::string CheckMethodName(std::string_view name) {
  if (std::string strReason = CheckShownText(name, "method"); !strReason.empty()) {
    return strReason;
  }
  if (name.find('/') != std::string_view::npos) {
    return "the name holds a \"/\": a method's name is not a path (a method in another folder is named by its "
           "path, ending in .tx500)";
  }
  // front() needs a name that is not empty, which the shared check has already made sure of.
  if (name.front() == '.') {
    return "the name starts with \".\": its file would be hidden";
  }
  // The limit counts bytes, not characters: 249 plus the 6 of ".tx500" make 255.
  if (name.size() > kMaxMethodNameBytes) {
    return "the name is " + std::to_string(name.size()) + " bytes long: a method's name may have " +
           std::to_string(kMaxMethodNameBytes) + " bytes at most (its file name, with .tx500, 255)";
  }
  return std::string();
}

std::string CheckSampleName(std::string_view text) { return CheckShownText(text, "sample"); }
