/*
 * Turns the TOML text of a method file into a method record and back. Reading goes from checks on
 * the raw bytes, through the TOML parser, to kind, version and settings; the first step that fails
 * fills one error record and ends the read. Settings are gathered in a copy of the caller's record
 * and handed over after the last has passed. Writing checks the description and the two waits
 * first, then builds the lines in a fixed order. Both directions share the wait range and the
 * wording of its fault.
 */
#include "platform/methodrecord/MethodFileFormat.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "platform/fileaccess/TextChecks.h"
#include "platform/fileaccess/TomlNesting.h"

namespace {

// These names serve only to find unknown settings; reading and writing name their keys themselves.
// A new setting has to be added here too, with the array's count raised, or a file that uses it is
// read and still noted as holding a setting the method does not know.
constexpr std::array<std::string_view, 10> kKnownKeys = {"kind",       "version",    "rack_types", "rinse",
                                                         "standards",  "rinse_time", "down_time",  "default_vial",
                                                         "down_value", "description"};

// Worded to follow "found " in a reason, as in "expected an integer, found a string".
const char* TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

std::string Number(std::int64_t nValue) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 hold every result
  // and the conversion cannot run out of room.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), nValue);
  // std::to_chars writes no terminating NUL, so the end of the text has to come from result.ptr.
  return std::string(buffer.data(), result.ptr);
}

// Text as a TOML basic string, quotes included. Bytes at or above 0x80 pass as they are: the
// caller has made sure they are UTF-8.
std::string QuoteTomlString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string strQuoted = "\"";
  for (const char ch : text) {
    // Where char is signed, a byte at or above 0x80 is negative and would pass the test for
    // control characters below 0x20; the unsigned copy keeps UTF-8 bytes out of that branch.
    const auto uch = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        strQuoted += "\\\"";
        break;
      case '\\':
        strQuoted += "\\\\";
        break;
      case '\b':
        strQuoted += "\\b";
        break;
      case '\t':
        strQuoted += "\\t";
        break;
      case '\n':
        strQuoted += "\\n";
        break;
      case '\f':
        strQuoted += "\\f";
        break;
      case '\r':
        strQuoted += "\\r";
        break;
      default:
        if (uch < 0x20 || uch == 0x7F) {
          strQuoted += "\\u00";
          strQuoted += kHex[uch >> 4];
          strQuoted += kHex[uch & 0xF];
        } else {
          strQuoted += ch;
        }
        break;
    }
  }
  strQuoted += '"';
  return strQuoted;
}


// The values a setting may take, and what they are, for the reason when one is outside.
struct CSettingRange {
  int nLowest;
  int nHighest;
  const char* pszWhat;
};

// The text of kWaitRange spells the number out, so a change of the constant alone stops the build
// here.
static_assert(kMaxMethodWaitSeconds == 3600, "the reason below says the bound");
constexpr CSettingRange kWaitRange{0, kMaxMethodWaitSeconds, "seconds, from 0 to 3600 (an hour)"};

// The reason why nValue is outside the range, or nullopt when it is inside; both ends belong to
// it. A null pRange means no bound. With kWaitRange, 3600 passes and 3601 gives "3601 is out of
// range: seconds, from 0 to 3600 (an hour)".
std::optional<std::string> OutOfRange(int nValue, const CSettingRange* pRange) {
  if (pRange == nullptr || (nValue >= pRange->nLowest && nValue <= pRange->nHighest)) {
    return std::nullopt;
  }
  return Number(nValue) + " is out of range: " + pRange->pszWhat;
}

// Reads one document, keeping the first fault.
class CMethodTextReader {
 public:
  // The reader keeps a reference to warnings, so the vector has to outlive it. The file name is
  // set once here and stays in the error through every later fault.
  CMethodTextReader(LPCTSTR pszFile, std::vector<CMethodFileError>& warnings) : m_warnings(warnings) {
    m_error.m_strFile = pszFile;
  }

  const CMethodFileError& Error() const { return m_error; }

  // The order matters: size and bytes are checked before the parser sees the text, and kind and
  // version before any setting. On false, method is unchanged, no warning has been added, and
  // Error() tells the fault.
  bool Read(std::string_view text, CTalvaneTX500Method& method) {
    // Empty text is valid TOML with no keys, and would otherwise be reported as a missing kind.
    if (text.empty()) {
      return Fail(nullptr, "", "the file is empty: a method file holds the settings of one method");
    }
    if (text.size() > kMaxMethodFileBytes) {
      return Fail(nullptr, "",
                  "the file has " + Number(static_cast<std::int64_t>(text.size())) + " bytes, more than a " +
                      kMethodFileInput.m_pszName + " may have (" + DescribeByteLimit(kMethodFileInput.m_nMaxBytes) +
                      "); it was not read");
    }
    // A NUL is valid UTF-8, so the next check would let it through. The place is set first because
    // Fail, given no source region, keeps the one already in m_error.
    if (const std::size_t nNul = text.find('\0'); nNul != std::string_view::npos) {
      SetPlace(text, nNul);
      return Fail(nullptr, "", "binary data (a NUL byte): a method file is TOML text");
    }
    // The TOML reader would stop here too, but places the fault at the end of the line before.
    if (const std::size_t nBad = FindInvalidUtf8(text); nBad != std::string_view::npos) {
      SetPlace(text, nBad);
      return Fail(nullptr, "", "not UTF-8 text: a method file is TOML text, in UTF-8");
    }

    // The TOML reader recurses once a level, without a limit of its own.
    if (CFileAccessError depthError; !CheckTomlDepth(text, m_error.m_strFile.Str(), depthError)) {
      m_error.m_nLine = depthError.m_nLine;
      // The depth check gives a line but no column here; 0 stands for a place that is not known,
      // as in Missing.
      m_error.m_nColumn = 0;
      return Fail(nullptr, "", depthError.m_strReason);
    }

    toml::table table;
    try {
      table = toml::parse(text, std::string_view(m_error.m_strFile.Str()));
    } catch (const toml::parse_error& error) {
      // The parser counts lines and columns from 1, as SetPlace does, so its numbers are taken as
      // they are.
      m_error.m_nLine = static_cast<int>(error.source().begin.line);
      m_error.m_nColumn = static_cast<int>(error.source().begin.column);
      return Fail(nullptr, "", std::string("not a TOML file: ") + std::string(error.description()));
    }

    // A file of another kind or version is refused as such, before its settings can be misread or
    // reported as missing.
    if (!CheckKind(table) || !CheckVersion(table)) {
      return false;
    }
    // The readers below write straight into this copy, some of them before the value has passed
    // its range, so a failure halfway must not reach method.
    CTalvaneTX500Method read(method);
    // The chain stops at the first reader that fails, which keeps its reason from being
    // overwritten. The fault reported is therefore the first in this order, not necessarily the
    // first in the file.
    if (!ReadRackTypes(table, read.m_nRackType) || !ReadInt32(table, "rinse", true, read.m_bRinse) ||
        !ReadInt32(table, "standards", true, read.m_bStandards) ||
        !ReadInt32(table, "rinse_time", false, read.m_nRinseTime, &kWaitRange) ||
        !ReadInt32(table, "down_time", false, read.m_nDownTime, &kWaitRange) ||
        !ReadInt32(table, "default_vial", false, read.m_nDefaultVial) ||
        !ReadInt32(table, "down_value", false, read.m_nDownValue) || !ReadDescription(table, read.m_strDescription)) {
      return false;
    }
    // Noted only once every known setting has been read, so a file that fails brings no warnings
    // along.
    NoteUnknownKeys(table);
    // Nothing from here on can refuse the file. A setting added to the readers above has to be
    // copied here as well, or its value is lost with the copy.
    method.m_nRackType[0] = read.m_nRackType[0];
    method.m_nRackType[1] = read.m_nRackType[1];
    method.m_nRackType[2] = read.m_nRackType[2];
    method.m_nRackType[3] = read.m_nRackType[3];
    method.m_bRinse = read.m_bRinse;
    method.m_bStandards = read.m_bStandards;
    method.m_nRinseTime = read.m_nRinseTime;
    method.m_nDownTime = read.m_nDownTime;
    method.m_nDefaultVial = read.m_nDefaultVial;
    method.m_nDownValue = read.m_nDownValue;
    method.m_strDescription = read.m_strDescription;
    return true;
  }

 private:
  void SetPlace(const toml::source_region& source) {
    m_error.m_nLine = static_cast<int>(source.begin.line);
    m_error.m_nColumn = static_cast<int>(source.begin.column);
  }

  // Line and column, from 1, of a byte offset, counting columns in bytes.
  void SetPlace(std::string_view text, std::size_t nOffset) {
    const std::string_view before = text.substr(0, nOffset);
    m_error.m_nLine = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t nLineStart = before.rfind('\n');
    m_error.m_nColumn = static_cast<int>(nLineStart == std::string_view::npos ? nOffset + 1 : nOffset - nLineStart);
  }

  // Records the fault and returns false, so that a caller can return the call itself. A null
  // pSource leaves the line and column as they were set before.
  bool Fail(const toml::source_region* pSource, std::string_view key, const std::string& strReason) {
    if (pSource != nullptr) {
      SetPlace(*pSource);
    }
    m_error.m_strKey = CString(key);
    m_error.m_strReason = CString(std::string_view(strReason));
    return false;
  }

  bool Missing(std::string_view key, const char* pszWhy) {
    // A key that is not in the file has no place to point at, so line and column are both 0.
    m_error.m_nLine = 0;
    m_error.m_nColumn = 0;
    return Fail(nullptr, key, std::string("missing: ") + pszWhy);
  }

  bool CheckKind(const toml::table& table) {
    const auto it = table.find("kind");
    if (it == table.end()) {
      return Missing("kind", "a method file names its kind, kind = \"TalvaneTX500\"");
    }
    const auto* pKind = it->second.as_string();
    if (pKind == nullptr) {
      return Fail(&it->first.source(), "kind", std::string("expected a string, found ") + TypeName(it->second.type()));
    }
    if (pKind->get() != kMethodFileKind) {
      // The place given is that of the key, not of its value; the other settings do the same,
      // except for single entries of rack_types.
      return Fail(&it->first.source(), "kind",
                  "a method of kind " + QuoteTomlString(pKind->get()) + ", not " + QuoteTomlString(kMethodFileKind));
    }
    return true;
  }

  bool CheckVersion(const toml::table& table) {
    const auto it = table.find("version");
    if (it == table.end()) {
      return Missing("version", "a method file gives the version of its format, version = 1");
    }
    // There is no conversion between types: version = 1.0 is a floating-point number and is
    // refused, as is version = "1".
    const auto* pVersion = it->second.as_integer();
    if (pVersion == nullptr) {
      return Fail(&it->first.source(), "version",
                  std::string("expected an integer, found ") + TypeName(it->second.type()));
    }
    if (pVersion->get() != kMethodFileVersion) {
      return Fail(&it->first.source(), "version",
                  "version " + Number(pVersion->get()) + " of the format; this library reads version " +
                      Number(kMethodFileVersion));
    }
    return true;
  }

  // An int64 from the file as a record's int, or the reason it is not one.
  static std::optional<std::string> ToInt32(std::int64_t nValue, int& nOut) {
    // TOML integers have 64 bits. The test comes before the cast, which would otherwise turn
    // 4294967297 into 1 without a word.
    if (nValue < std::numeric_limits<std::int32_t>::min() || nValue > std::numeric_limits<std::int32_t>::max()) {
      return Number(nValue) + " is out of range: a setting is a 32-bit signed integer (-2147483648 to 2147483647)";
    }
    nOut = static_cast<int>(nValue);
    return std::nullopt;
  }

  // Reads a setting that must be present. bFlag allows true and false beside integers; pRange,
  // when given, bounds the value further. nOut may already hold the new value when the range
  // refuses it, so callers pass a field of a record they can discard.
  bool ReadInt32(const toml::table& table, std::string_view key, bool bFlag, int& nOut,
                 const CSettingRange* pRange = nullptr) {
    const auto it = table.find(key);
    if (it == table.end()) {
      return Missing(key, "every method file sets it");
    }
    const toml::node& node = it->second;
    if (const auto* pInteger = node.as_integer()) {
      // The 32-bit check goes first, so a wait of 3000000000 is refused for its size and never
      // reaches the range check.
      if (auto reason = ToInt32(pInteger->get(), nOut)) {
        return Fail(&it->first.source(), key, *reason);
      }
      if (auto reason = OutOfRange(nOut, pRange)) {
        return Fail(&it->first.source(), key, *reason);
      }
      return true;
    }
    // True becomes 1 and false 0. A flag given as an integer was taken above with its own value,
    // not reduced to 0 or 1.
    if (const auto* pBoolean = node.as_boolean(); pBoolean != nullptr && bFlag) {
      nOut = pBoolean->get() ? 1 : 0;
      return true;
    }
    return Fail(&it->first.source(), key,
                std::string(bFlag ? "expected an integer or true / false, found " : "expected an integer, found ") +
                    TypeName(node.type()));
  }

  bool ReadRackTypes(const toml::table& table, int (&nRackType)[CTalvaneTX500Method::kRackCount]) {
    constexpr std::string_view key = "rack_types";
    const auto it = table.find(key);
    if (it == table.end()) {
      return Missing(key, "every method file sets it, one rack type for each of racks 1 to 4");
    }
    const auto* pArray = it->second.as_array();
    if (pArray == nullptr) {
      return Fail(&it->first.source(), key,
                  std::string("expected an array of 4 integers (racks 1 to 4), found ") + TypeName(it->second.type()));
    }
    // Neither a short nor a long array is accepted, so no rack keeps its former type by omission,
    // and the loop below finds an entry at each index.
    if (pArray->size() != static_cast<std::size_t>(CTalvaneTX500Method::kRackCount)) {
      return Fail(&it->first.source(), key,
                  "expected 4 integers (racks 1 to 4), found " + Number(static_cast<std::int64_t>(pArray->size())));
    }
    for (int nRack = 0; nRack < CTalvaneTX500Method::kRackCount; ++nRack) {
      const toml::node& entry = *pArray->get(static_cast<std::size_t>(nRack));
      const std::string strWhich = "rack " + Number(nRack + 1) + ": ";
      // A TOML array may mix types, so each entry is checked by itself; the fault points at the
      // entry and counts racks from 1.
      const auto* pInteger = entry.as_integer();
      if (pInteger == nullptr) {
        return Fail(&entry.source(), key, strWhich + "expected an integer, found " + TypeName(entry.type()));
      }
      if (auto reason = ToInt32(pInteger->get(), nRackType[nRack])) {
        return Fail(&entry.source(), key, strWhich + *reason);
      }
    }
    return true;
  }

  bool ReadDescription(const toml::table& table, CString& strOut) {
    const auto it = table.find("description");
    if (it == table.end()) {
      // The description may be left out. The copy still carries the caller's old one, which has to
      // be cleared so that it does not survive the load.
      strOut.Empty();
      return true;
    }
    const auto* pText = it->second.as_string();
    if (pText == nullptr) {
      return Fail(&it->first.source(), "description",
                  std::string("expected a string, found ") + TypeName(it->second.type()));
    }
    strOut = CString(std::string_view(pText->get()));
    return true;
  }

  void NoteUnknownKeys(const toml::table& table) {
    std::vector<CMethodFileError> unknown;
    // Only top-level keys are looked at: an unknown table gives one note, whatever it holds.
    for (const auto& [key, node] : table) {
      if (std::find(kKnownKeys.begin(), kKnownKeys.end(), key.str()) != kKnownKeys.end()) {
        continue;
      }
      CMethodFileError warning;
      warning.m_strFile = m_error.m_strFile;
      warning.m_nLine = static_cast<int>(key.source().begin.line);
      warning.m_nColumn = static_cast<int>(key.source().begin.column);
      warning.m_strKey = CString(std::string_view(key.str()));
      warning.m_strReason = node.is_table() ? "a table this method does not know, passed over"
                                            : "a setting this method does not know, passed over";
      unknown.push_back(warning);
    }
    // The table holds its keys sorted by name; a reader wants them in the order of the file.
    std::stable_sort(unknown.begin(), unknown.end(), [](const CMethodFileError& a, const CMethodFileError& b) {
      return a.m_nLine != b.m_nLine ? a.m_nLine < b.m_nLine : a.m_nColumn < b.m_nColumn;
    });
    m_warnings.insert(m_warnings.end(), unknown.begin(), unknown.end());
  }

  CMethodFileError m_error;
  std::vector<CMethodFileError>& m_warnings;
};

// One line of the file, with its comment lined up with those of the lines around it.
void AppendLine(std::string& strText, const std::string& strSetting, const char* pszComment = nullptr) {
  constexpr std::size_t kCommentColumn = 28;
  strText += strSetting;
  if (pszComment != nullptr) {
    // The comment sign goes after 28 characters, or two blanks after a longer setting. "rinse = 1"
    // has 9 characters and gets 19 blanks; a setting of 26 gets 2, and so does one of 27 or more,
    // whose comment then moves right.
    strText.append(strSetting.size() + 2 <= kCommentColumn ? kCommentColumn - strSetting.size() : 2, ' ');
    strText += "# ";
    strText += pszComment;
  }
  strText += '\n';
}

}  // namespace

BOOL ParseMethodText(std::string_view text, LPCTSTR pszFile, CTalvaneTX500Method& method, CMethodFileError* pError,
                     std::vector<CMethodFileError>* pWarnings) {
  std::vector<CMethodFileError> warnings;
  // The warnings go to a local vector first, so a caller who passes no pWarnings needs no separate
  // path.
  CMethodTextReader reader(pszFile, warnings);
  const bool bRead = reader.Read(text, method);
  if (pError != nullptr) {
    *pError = bRead ? CMethodFileError() : reader.Error();
  }
  // Replaces what the caller's vector held; after a failed read it is left empty.
  if (pWarnings != nullptr) {
    *pWarnings = std::move(warnings);
  }
  return bRead ? TRUE : FALSE;
}

BOOL FormatMethodText(const CTalvaneTX500Method& method, std::string& strText, CMethodFileError* pError) {
  const std::string& strDescription = method.m_strDescription.Str();
  // QuoteTomlString passes bytes from 0x80 up unchanged and relies on this check. The offset
  // counts from 0, the byte named in the reason from 1.
  if (const std::size_t nBad = FindInvalidUtf8(strDescription); nBad != std::string::npos) {
    if (pError != nullptr) {
      pError->Clear();
      pError->m_strKey = "description";
      pError->m_strReason =
          CString(std::string_view("not UTF-8 text (byte " + Number(static_cast<std::int64_t>(nBad) + 1) +
                                   "): a method file holds UTF-8 text only"));
    }
    return FALSE;
  }
  // What is written must load again.
  for (const auto& [pszKey, nValue] : {std::pair{"rinse_time", method.m_nRinseTime}, std::pair{"down_time", method.m_nDownTime}}) {
    // The same range as in reading, so a wait that ParseMethodText would refuse is not written.
    if (auto reason = OutOfRange(nValue, &kWaitRange)) {
      if (pError != nullptr) {
        pError->Clear();
        pError->m_strKey = pszKey;
        pError->m_strReason = CString(std::string_view(*reason));
      }
      return FALSE;
    }
  }
  // Built apart from strText, which keeps its old content when a check above has failed.
  std::string strOut;
  AppendLine(strOut, std::string("kind = ") + QuoteTomlString(kMethodFileKind));
  AppendLine(strOut, "version = " + Number(kMethodFileVersion));
  AppendLine(strOut,
             "rack_types = [" + Number(method.m_nRackType[0]) + ", " + Number(method.m_nRackType[1]) + ", " +
                 Number(method.m_nRackType[2]) + ", " + Number(method.m_nRackType[3]) + "]",
             "racks 1 to 4");
  // Flags are written as integers, so a value other than 0 or 1 is kept as it is.
  AppendLine(strOut, "rinse = " + Number(method.m_bRinse), "a flag: an integer, or true / false");
  AppendLine(strOut, "standards = " + Number(method.m_bStandards), "a flag");
  AppendLine(strOut, "rinse_time = " + Number(method.m_nRinseTime), "seconds");
  AppendLine(strOut, "down_time = " + Number(method.m_nDownTime), "seconds");
  AppendLine(strOut, "default_vial = " + Number(method.m_nDefaultVial));
  AppendLine(strOut, "down_value = " + Number(method.m_nDownValue));
  // An empty description gets no line; on reading, a missing one is taken as empty.
  if (!strDescription.empty()) {
    AppendLine(strOut, "description = " + QuoteTomlString(strDescription));
  }
  strText = std::move(strOut);
  if (pError != nullptr) {
    pError->Clear();
  }
  return TRUE;
}
