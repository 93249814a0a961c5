/*
 * Matches a received line against a fixed table of command texts and yields either the command
 * with its argument or a refusal with a quoted explanation. Length is checked first, then the
 * table; a command with a number goes on to digit parsing and last to its range check, so a
 * malformed number is a syntax error whatever its size. The same table serves the lookup from
 * command back to text, while a separate switch turns refusals into replies.
 */
#include "simulator/SamplerCommandParser.h"

#include <array>
#include <cstdint>
#include <limits>

namespace {
struct CCommandSpelling {
  ESamplerCommand m_eCommand;
  std::string_view m_sText;
  // When set, the text is matched as a prefix and the rest of the line is the number; otherwise
  // the text must equal the whole line.
  bool m_bTakesNumber;
};

// No prefix entry here begins another entry's text, so the order of the rows does not affect the
// match; a new row has to keep that true.
constexpr std::array<CCommandSpelling, 10> s_arCommands = {{
    {ESamplerCommand::Tray, "TRAY=", true},
    {ESamplerCommand::Position, "POS=", true},
    {ESamplerCommand::Down, "DOWN=", true},
    {ESamplerCommand::Standard, "STD=", true},
    {ESamplerCommand::Rinse, "RINSE", false},
    {ESamplerCommand::Up, "UP", false},
    {ESamplerCommand::PumpOff, "PUMP OFF", false},
    {ESamplerCommand::Home, "HOME", false},
    {ESamplerCommand::SetAux1, "SET AUX=1", false},
    {ESamplerCommand::ResetAux1, "RES AUX=1", false},
}};

// Shows a line in a message with its control and non-ASCII bytes spelt out, so that a
// refusal of "HOME\n" does not look like one of "HOME".
std::string QuoteLine(std::string_view sLine) {
  static constexpr char s_szHex[] = "0123456789ABCDEF";
  std::string sQuoted = "\"";
  std::size_t nShown = 0;
  for (unsigned char c : sLine) {
    // At most 40 bytes are shown: a 41-byte line ends in "..." before the closing quote.
    if (++nShown > 40) {
      sQuoted += "...";
      break;
    }
    // Quotes and backslashes go out in hex too, so a "\x0A" in the message can only mean a byte
    // that was escaped here.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      sQuoted += static_cast<char>(c);
    } else {
      sQuoted += "\\x";
      sQuoted += s_szHex[c >> 4];
      sQuoted += s_szHex[c & 0x0F];
    }
  }
  sQuoted += '"';
  return sQuoted;
}

// The command and argument keep their defaults (Home and 0) in a refusal, so callers must look at
// the error before using either.
CParsedSamplerLine Refuse(ESamplerError eError, std::string_view sLine, const std::string& sWhat) {
  CParsedSamplerLine parsed;
  parsed.m_eError = eError;
  parsed.m_sDetail = QuoteLine(sLine) + ": " + sWhat;
  return parsed;
}

// The number as "%d" writes it: an optional minus sign, then digits without leading zeros.
// No digits at all stands for 0, because the module never sends a zero argument.
CParsedSamplerLine ReadNumber(const CCommandSpelling& spelling, std::string_view sLine) {
  const std::size_t nStart = spelling.m_sText.size();
  std::string_view sNumber = sLine.substr(nStart);
  CParsedSamplerLine parsed;
  parsed.m_eError = ESamplerError::None;
  parsed.m_eCommand = spelling.m_eCommand;
  if (sNumber.empty()) return parsed;

  bool bNegative = false;
  std::size_t nIndex = 0;
  if (sNumber[0] == '-') {
    bNegative = true;
    nIndex = 1;
  }
  if (nIndex == sNumber.size())
    return Refuse(ESamplerError::Syntax, sLine, "a minus sign without digits at byte " + std::to_string(nStart + 1));
  // Positions count from 1 over the whole line: in "POS=-07" nStart is 4 and nIndex is 1, so the
  // zero is at byte 6. A lone "0" passes.
  if (sNumber[nIndex] == '0' && sNumber.size() > nIndex + 1)
    return Refuse(ESamplerError::Syntax, sLine, "leading zero at byte " + std::to_string(nStart + nIndex + 1));
  if (bNegative && sNumber[nIndex] == '0')
    return Refuse(ESamplerError::Syntax, sLine, "\"-0\" is not a number as the sampler reads it");

  std::int64_t nValue = 0;
  bool bOverflow = false;
  // The scan goes on after an overflow so that a later non-digit still makes the line a syntax
  // error, not a range error.
  for (std::size_t i = nIndex; i < sNumber.size(); ++i) {
    const char c = sNumber[i];
    if (c < '0' || c > '9')
      return Refuse(ESamplerError::Syntax, sLine, "not a digit at byte " + std::to_string(nStart + i + 1));
    if (!bOverflow) {
      nValue = nValue * 10 + (c - '0');
      // The limit is one above INT_MAX to let the digits of -2147483648 through. Accumulation
      // stops once it is passed, well before 64 bits could overflow.
      if (nValue > static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1) bOverflow = true;
    }
  }
  if (bNegative) nValue = -nValue;
  // Catches 2147483648 without a minus sign, which the loop lets through.
  if (bOverflow || nValue > std::numeric_limits<int>::max() || nValue < std::numeric_limits<int>::min())
    return Refuse(ESamplerError::Range, sLine, "the number does not fit in 32 bits");
  parsed.m_nArgument = static_cast<int>(nValue);
  return parsed;
}

// A missing number arrives here as 0, so "TRAY=" and "STD=" are refused while "POS=" passes.
CParsedSamplerLine CheckRange(CParsedSamplerLine parsed, std::string_view sLine) {
  const int n = parsed.m_nArgument;
  switch (parsed.m_eCommand) {
    case ESamplerCommand::Tray:
      if (n != 21 && n != 24 && n != 40 && n != 60 && n != 90)
        return Refuse(ESamplerError::Range, sLine, std::to_string(n) + " is not a tray size (21, 24, 40, 60 or 90)");
      break;
    case ESamplerCommand::Position:
      if (n < 0) return Refuse(ESamplerError::Range, sLine, "a position cannot be negative");
      break;
    case ESamplerCommand::Standard:
      if (n < 1 || n > 10)
        return Refuse(ESamplerError::Range, sLine, std::to_string(n) + " is not a standard position (1 to 10)");
      break;
    // Down takes any int, negative ones included; the commands without a number have nothing to
    // check.
    default:
      break;
  }
  return parsed;
}
}  // namespace

CParsedSamplerLine ParseSamplerLine(std::string_view sLine) {
  if (sLine.size() > kMaxSamplerLineLength)
    return Refuse(ESamplerError::TooLong, sLine, "longer than " + std::to_string(kMaxSamplerLineLength) + " bytes");

  for (const CCommandSpelling& spelling : s_arCommands) {
    if (!spelling.m_bTakesNumber) {
      if (sLine == spelling.m_sText) {
        CParsedSamplerLine parsed;
        parsed.m_eError = ESamplerError::None;
        parsed.m_eCommand = spelling.m_eCommand;
        return parsed;
      }
      continue;
    }
    // substr clamps to the line's end, so a line shorter than the text simply fails to match.
    if (sLine.substr(0, spelling.m_sText.size()) == spelling.m_sText) {
      CParsedSamplerLine parsed = ReadNumber(spelling, sLine);
      if (!parsed.IsValid()) return parsed;
      return CheckRange(std::move(parsed), sLine);
    }
  }
  return Refuse(ESamplerError::Unknown, sLine, "not a command of the sampler");
}

const char* GetSamplerCommandText(ESamplerCommand eCommand) {
  for (const CCommandSpelling& spelling : s_arCommands) {
    // data() can serve as a C string because every text in the table views a whole literal,
    // terminator included.
    if (spelling.m_eCommand == eCommand) return spelling.m_sText.data();
  }
  return "";
}

const char* GetSamplerErrorReply(ESamplerError eError) {
  switch (eError) {
    case ESamplerError::None:
      return "OK:";
    case ESamplerError::Unknown:
      return "ERR:UNKNOWN";
    case ESamplerError::Syntax:
      return "ERR:SYNTAX";
    case ESamplerError::Range:
      return "ERR:RANGE";
    case ESamplerError::NoTray:
      return "ERR:NOTRAY";
    case ESamplerError::TooLong:
      return "ERR:LONG";
  }
  return "ERR:UNKNOWN";
}
