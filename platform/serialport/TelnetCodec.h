// The Telnet framing (RFC 854) under the RFC 2217 transport: data bytes with 0xFF (IAC)
// doubled, and the commands a server sends among them (option negotiation, subnegotiations,
// NOP and the like) taken out of the data. A value type owned by its transport; one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;
}  // namespace Telnet

// A command the decoder took out of the stream.
struct CTelnetCommand {
  std::uint8_t nVerb = 0;    // kWill, kWont, kDo, kDont, kSb (with the payload) or another command
  std::uint8_t nOption = 0;  // the option of a negotiation or subnegotiation
  std::string payload;       // a subnegotiation's bytes after its option, IAC IAC undone
};

class CTelnetDecoder {
 public:
  // Appends the data bytes of pData to data and the commands to commands; a command split
  // between two calls is completed by the second. bStripNulAfterCr: a CR NUL pair of a sender
  // not in binary mode is a CR.
  void Decode(const char* pData, std::size_t nSize, std::string& data, std::vector<CTelnetCommand>& commands,
              bool bStripNulAfterCr);
  // As Decode, but stops right after an option negotiation (WILL, WONT, DO, DONT): how many
  // bytes it took. A sender's WILL or WONT BINARY changes how the bytes after it read (a CR NUL
  // pair is a CR only outside binary mode), so the caller settles it before it decodes on.
  std::size_t DecodeToNegotiation(const char* pData, std::size_t nSize, std::string& data,
                                  std::vector<CTelnetCommand>& commands, bool bStripNulAfterCr);

  // True once a subnegotiation has run past kMaxSubnegotiation bytes without its end (IAC SE):
  // the stream has lost its framing, and nothing after the subnegotiation's start is given as
  // data or commands any more. SubnegotiationOption says which option it began for.
  bool HasOverrun() const { return m_eState == EState::Overrun; }
  std::uint8_t SubnegotiationOption() const { return m_sub.nOption; }
  // True while a subnegotiation has begun (IAC SB and its option) and not ended.
  bool InSubnegotiation() const { return m_eState == EState::Sub || m_eState == EState::SubIac; }
  // How many subnegotiations have begun so far, for a caller that times them.
  std::size_t SubnegotiationsBegun() const { return m_nSubnegotiationsBegun; }

  // The longest subnegotiation payload taken. The com port option's are at most five bytes
  // (SET-BAUDRATE and its four), except the server's SIGNATURE, a product's name and version:
  // tens of bytes. The other options are refused, so have none.
  static constexpr std::size_t kMaxSubnegotiation = 256;

 private:
  enum class EState { Data, Iac, Option, Sub, SubIac, Overrun };
  // Adds a byte to the subnegotiation's payload, or ends the decoding past the bound.
  void AddToSubnegotiation(std::uint8_t nByte);

  EState m_eState = EState::Data;
  std::uint8_t m_nVerb = 0;
  bool m_bAfterCr = false;
  CTelnetCommand m_sub;
  std::size_t m_nSubnegotiationsBegun = 0;
};

// The bytes of data as Telnet sends them: IAC doubled, and CR followed by NUL unless bBinary.
std::string TelnetEncode(const char* pData, std::size_t nSize, bool bBinary);
