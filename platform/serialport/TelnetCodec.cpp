/*
 * Separates a received Telnet byte stream into plain data and commands, and escapes outgoing data.
 * The decoder is a state machine fed one byte at a time; its state lives in members, so a sequence
 * cut between two buffers resumes with the next call. Encoding keeps no state.
 */
#include "platform/serialport/TelnetCodec.h"

using namespace Telnet;

void CTelnetDecoder::Decode(const char* pData, std::size_t nSize, std::string& data,
                            std::vector<CTelnetCommand>& commands, bool bStripNulAfterCr) {
  // Ends because each call consumes at least one byte when given any.
  for (std::size_t i = 0; i < nSize;) {
    i += DecodeToNegotiation(pData + i, nSize - i, data, commands, bStripNulAfterCr);
  }
}

// Stops just after a WILL, WONT, DO or DONT and returns the bytes used, so the caller can act on
// it before the rest is decoded: IAC WILL 0 'a' returns 3, leaving 'a'.
std::size_t CTelnetDecoder::DecodeToNegotiation(const char* pData, std::size_t nSize, std::string& data,
                                                std::vector<CTelnetCommand>& commands, bool bStripNulAfterCr) {
  for (std::size_t i = 0; i < nSize; ++i) {
    const auto nByte = static_cast<std::uint8_t>(pData[i]);
    switch (m_eState) {
      case EState::Data:
        if (nByte == kIac) {
          m_eState = EState::Iac;
          break;
        }
        // CR NUL stands for a bare CR; the flag outlives the call, so the NUL may open the next
        // buffer.
        if (nByte == 0 && m_bAfterCr && bStripNulAfterCr) {
          m_bAfterCr = false;
          break;
        }
        m_bAfterCr = nByte == '\r';
        data.push_back(static_cast<char>(nByte));
        break;
      case EState::Iac:
        if (nByte == kIac) {
          data.push_back(static_cast<char>(kIac));
          m_bAfterCr = false;
          m_eState = EState::Data;
        } else if (nByte == kWill || nByte == kWont || nByte == kDo || nByte == kDont || nByte == kSb) {
          m_nVerb = nByte;
          m_eState = EState::Option;
        } else {
          // NOP, GA, BRK, AYT, ... and a stray SE: nothing that carries data.
          commands.push_back(CTelnetCommand{nByte, 0, {}});
          m_eState = EState::Data;
        }
        break;
      case EState::Option:
        if (m_nVerb == kSb) {
          m_sub = CTelnetCommand{kSb, nByte, {}};
          m_eState = EState::Sub;
          ++m_nSubnegotiationsBegun;
        } else {
          commands.push_back(CTelnetCommand{m_nVerb, nByte, {}});
          m_eState = EState::Data;
          return i + 1;
        }
        break;
      case EState::Sub:
        if (nByte == kIac) {
          m_eState = EState::SubIac;
        } else {
          AddToSubnegotiation(nByte);
        }
        break;
      case EState::SubIac:
        if (nByte == kSe) {
          commands.push_back(std::move(m_sub));
          m_sub = CTelnetCommand();
          m_eState = EState::Data;
        } else {
          // IAC IAC is a 255 of the payload; anything else after IAC inside is taken as it is.
          m_eState = EState::Sub;
          // Must follow the state change: this call may set Overrun, which Sub would overwrite.
          AddToSubnegotiation(nByte);
        }
        break;
      case EState::Overrun:
        // No case here leaves this state, so later input is swallowed too.
        return nSize;
    }
  }
  return nSize;
}

void CTelnetDecoder::AddToSubnegotiation(std::uint8_t nByte) {
  // A payload of exactly kMaxSubnegotiation bytes still fits; one more byte drops it, and no
  // command is reported.
  if (m_sub.payload.size() < kMaxSubnegotiation) {
    m_sub.payload.push_back(static_cast<char>(nByte));
    return;
  }
  // Whatever came after the start (the sampler's answers, most likely) cannot be told from
  // the payload any more: it is not made into data.
  m_sub.payload.clear();
  m_eState = EState::Overrun;
}

std::string TelnetEncode(const char* pData, std::size_t nSize, bool bBinary) {
  std::string out;
  out.reserve(nSize + 4);
  for (std::size_t i = 0; i < nSize; ++i) {
    const auto nByte = static_cast<std::uint8_t>(pData[i]);
    out.push_back(static_cast<char>(nByte));
    if (nByte == kIac) {
      // Doubled in binary mode too. In text mode 'A', CR, 255 becomes 'A', CR, NUL, 255, 255.
      out.push_back(static_cast<char>(kIac));
    } else if (nByte == '\r' && !bBinary) {
      out.push_back('\0');
    }
  }
  return out;
}
