// The Telnet framing of the RFC 2217 transport, byte for byte: what goes out (0xFF doubled, CR
// NUL outside binary mode) and what is taken out of what comes in (negotiations,
// subnegotiations, other commands, also when split between reads), and a subnegotiation
// without end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serialport/TelnetCodec.h"
#include "serialport/TelnetBytes.h"

namespace {

using namespace Telnet;

// Encoding is checked as a pure function of the bytes and the binary flag. The doubling of 255
// holds in both modes, while a NUL is added after CR only when the flag is false, so the two rules
// are tried apart and then together.
TEST(TelnetCodecTest, EncodeDoublesIacAndGuardsCrOutsideBinary) {
  struct CCase {
    std::string in;
    bool bBinary;
    std::string out;
  };
  // The explicit length 6 keeps the trailing NUL, which a string built from the bare literal would
  // lose. In the fifth case both rules meet: 255, CR becomes 255, 255, CR, 0.
  const CCase cases[] = {
      {"HOME\r", true, "HOME\r"},
      {"HOME\r", false, std::string("HOME\r\0", 6)},
      {Bytes({'A', 255, 'B'}), true, Bytes({'A', 255, 255, 'B'})},
      {Bytes({255, 255}), true, Bytes({255, 255, 255, 255})},
      {Bytes({255, '\r'}), false, Bytes({255, 255, '\r', 0})},
      {"", true, ""},
  };
  for (const CCase& c : cases) {
    EXPECT_EQ(TelnetEncode(c.in.data(), c.in.size(), c.bBinary), c.out) << "binary " << c.bBinary;
  }
}

// Each case gives the data that must remain and the commands that must come out, in their order on
// the line. A command in the middle of a line must leave no gap: O, negotiation, K reads as OK.
TEST(TelnetCodecTest, DecodeTakesCommandsOutOfTheData) {
  struct CCase {
    const char* pszName;
    std::string in;
    std::string data;
    std::vector<CTelnetCommand> commands;
  };
  // The option byte goes to nOption and not into the payload, so the modem state notice has a
  // payload of two bytes. In the doubled case the run 255, 255, 255, kSe is one payload byte 255
  // followed by the end mark. Commands without an option, such as 241, report option 0.
  const CCase cases[] = {
      {"plain", "OK:\r", "OK:\r", {}},
      {"doubled IAC", Bytes({'O', 255, 255, 'K'}), Bytes({'O', 255, 'K'}), {}},
      {"negotiation in a line", Bytes({'O', 255, kWill, kOptionBinary, 'K', ':', '\r'}), "OK:\r",
       {{kWill, kOptionBinary, ""}}},
      {"modem state notice", Bytes({255, kSb, kOptionComPort, 107, 0x30, 255, kSe, 'O', 'K', '\r'}), "OK\r",
       {{kSb, kOptionComPort, Bytes({107, 0x30})}}},
      {"IAC doubled inside a subnegotiation", Bytes({255, kSb, kOptionComPort, 101, 0, 0, 255, 255, 255, kSe}), "",
       {{kSb, kOptionComPort, Bytes({101, 0, 0, 255})}}},
      {"NOP and GA", Bytes({'A', 255, 241, 'B', 255, 249}), "AB", {{241, 0, ""}, {249, 0, ""}}},
  };
  for (const CCase& c : cases) {
    CTelnetDecoder decoder;
    std::string data;
    std::vector<CTelnetCommand> commands;
    decoder.Decode(c.in.data(), c.in.size(), data, commands, false);
    EXPECT_EQ(data, c.data) << c.pszName;
    // Fatal on purpose: the loop below indexes both lists by the same i.
    ASSERT_EQ(commands.size(), c.commands.size()) << c.pszName;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i].nVerb, c.commands[i].nVerb) << c.pszName;
      EXPECT_EQ(commands[i].nOption, c.commands[i].nOption) << c.pszName;
      EXPECT_EQ(commands[i].payload, c.commands[i].payload) << c.pszName;
    }
  }
}

// One decoder must carry its state from one read to the next. The input has 15 bytes, so nCut runs
// from 0 to 15 and includes an empty first and an empty second read. Cut at 10 parts the closing
// 255 from kSe; cut at 13 parts the doubled 255 in the data.
TEST(TelnetCodecTest, ACommandSplitAtEveryByteIsStillTakenOut) {
  const std::string in = Bytes({'O', 255, kSb, kOptionComPort, 101, 0, 0, 37, 128, 255, kSe, 'K', 255, 255, '\r'});
  for (std::size_t nCut = 0; nCut <= in.size(); ++nCut) {
    CTelnetDecoder decoder;
    std::string data;
    std::vector<CTelnetCommand> commands;
    decoder.Decode(in.data(), nCut, data, commands, false);
    decoder.Decode(in.data() + nCut, in.size() - nCut, data, commands, false);
    // Both calls fill the same string and list, so this also shows that Decode appends to them and
    // does not clear them.
    EXPECT_EQ(data, Bytes({'O', 'K', 255, '\r'})) << "cut at " << nCut;
    ASSERT_EQ(commands.size(), 1U) << "cut at " << nCut;
    EXPECT_EQ(commands[0].payload, Bytes({101, 0, 0, 37, 128})) << "cut at " << nCut;
  }
}

TEST(TelnetCodecTest, ASubnegotiationPastItsBoundEndsTheDecoding) {
  const std::size_t nBound = CTelnetDecoder::kMaxSubnegotiation;
  const std::string start = Bytes({'A', 255, kSb, kOptionComPort, 100});
  const std::string end = Bytes({255, kSe, 'O', 'K', '\r', 255, 241});
  struct CCase {
    const char* pszName;
    // Counted after undoubling: one byte of code 100 and nPayload - 1 bytes of 255, each of which
    // takes two on the line.
    std::size_t nPayload;  // in all, the SIGNATURE's code included
    bool bOverrun;
  };
  for (const CCase& c : {CCase{"at the bound", nBound, false}, CCase{"one past it", nBound + 1, true}}) {
    // Its bytes IAC IAC each: a payload byte taken from two on the line.
    const std::string in = start + Repeated(Bytes({255, 255}), c.nPayload - 1) + end;
    CTelnetDecoder decoder;
    std::string data;
    std::vector<CTelnetCommand> commands;
    decoder.Decode(in.data(), in.size(), data, commands, false);
    // The bound itself is still allowed; the first byte beyond it sets the overrun.
    EXPECT_EQ(decoder.HasOverrun(), c.bOverrun) << c.pszName;
    if (c.bOverrun) {
      // Even the IAC SE after it ends nothing: what came after the start is not data.
      EXPECT_EQ(data, "A") << c.pszName;
      EXPECT_TRUE(commands.empty()) << c.pszName;
      // The option stays readable after an overrun, so a caller can tell which subnegotiation ran
      // on.
      EXPECT_EQ(decoder.SubnegotiationOption(), kOptionComPort) << c.pszName;
    } else {
      EXPECT_EQ(data, "AOK\r") << c.pszName;
      // The subnegotiation and the 241 that closes the input; the second shows that decoding goes
      // on normally after a payload of full length.
      ASSERT_EQ(commands.size(), 2U) << c.pszName;
      EXPECT_EQ(commands[0].payload, Bytes({100}) + std::string(nBound - 1, static_cast<char>(255))) << c.pszName;
    }
  }
}

TEST(TelnetCodecTest, CrNulIsACrOnlyOutsideBinaryMode) {
  // The length 7 keeps both NULs. With stripping on, only the one right after CR goes; the NUL
  // after X follows no CR and stays, which leaves 6 bytes.
  const std::string in("OK:\r\0X\0", 7);
  for (const bool bStrip : {true, false}) {
    CTelnetDecoder decoder;
    std::string data;
    std::vector<CTelnetCommand> commands;
    decoder.Decode(in.data(), in.size(), data, commands, bStrip);
    EXPECT_EQ(data, bStrip ? std::string("OK:\rX\0", 6) : in) << "strip " << bStrip;
  }
}

}  // namespace
