/*
 * Runs ParseSamplerLine over two tables of raw lines and checks the texts that go with its
 * results. A CParseCase row pairs a line with the error, command and argument it must give; one
 * TEST_P body serves the accepted and the refused rows and picks its checks by the expected error.
 * The single tests after the tables cover what the rows leave out: the wording of the detail, the
 * way from a command to its text and back, and the error replies.
 */
#include "simulator/SamplerCommandParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ShowBytes.h"

namespace {
// m_eCommand and m_nArgument are compared only where m_eError is None. In a refused row they are
// fillers, so C::Home, 0 there says nothing about what the parser returns.
struct CParseCase {
  std::string m_sLine;
  ESamplerError m_eError;
  ESamplerCommand m_eCommand;
  int m_nArgument;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. "HOME\n" is shown
// as "HOME<0A>", so a listing stays on one line.
void PrintTo(const CParseCase& c, std::ostream* pStream) { *pStream << ShowBytes(c.m_sLine); }

class SamplerCommandParserTest : public ::testing::TestWithParam<CParseCase> {};

TEST_P(SamplerCommandParserTest, ReadsLine) {
  const CParseCase& c = GetParam();
  const CParsedSamplerLine parsed = ParseSamplerLine(c.m_sLine);
  EXPECT_EQ(parsed.m_eError, c.m_eError) << parsed.m_sDetail;
  if (c.m_eError == ESamplerError::None) {
    EXPECT_TRUE(parsed.IsValid());
    EXPECT_EQ(parsed.m_eCommand, c.m_eCommand);
    EXPECT_EQ(parsed.m_nArgument, c.m_nArgument);
    EXPECT_TRUE(parsed.m_sDetail.empty());
  } else {
    // A refusal must always come with a detail text, and an accepted line must leave it empty.
    EXPECT_FALSE(parsed.IsValid());
    EXPECT_FALSE(parsed.m_sDetail.empty());
  }
}

using E = ESamplerError;
using C = ESamplerCommand;

// POS= and DOWN= take an empty number as 0, and DOWN= takes the whole int range, both limits
// included. In SET AUX=1 and RES AUX=1 the 1 belongs to the command's own text, so the argument
// stays 0.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, SamplerCommandParserTest,
    ::testing::Values(CParseCase{"TRAY=21", E::None, C::Tray, 21}, CParseCase{"TRAY=24", E::None, C::Tray, 24},
                      CParseCase{"TRAY=40", E::None, C::Tray, 40}, CParseCase{"TRAY=60", E::None, C::Tray, 60},
                      CParseCase{"TRAY=90", E::None, C::Tray, 90}, CParseCase{"POS=", E::None, C::Position, 0},
                      CParseCase{"POS=120", E::None, C::Position, 120}, CParseCase{"POS=0", E::None, C::Position, 0},
                      CParseCase{"DOWN=", E::None, C::Down, 0}, CParseCase{"DOWN=50", E::None, C::Down, 50},
                      CParseCase{"DOWN=-5", E::None, C::Down, -5},
                      CParseCase{"DOWN=2147483647", E::None, C::Down, INT_MAX},
                      CParseCase{"DOWN=-2147483648", E::None, C::Down, INT_MIN},
                      CParseCase{"STD=1", E::None, C::Standard, 1}, CParseCase{"STD=10", E::None, C::Standard, 10},
                      CParseCase{"RINSE", E::None, C::Rinse, 0}, CParseCase{"UP", E::None, C::Up, 0},
                      CParseCase{"PUMP OFF", E::None, C::PumpOff, 0}, CParseCase{"HOME", E::None, C::Home, 0},
                      CParseCase{"SET AUX=1", E::None, C::SetAux1, 0},
                      CParseCase{"RES AUX=1", E::None, C::ResetAux1, 0}));

// A line must match byte for byte: case, outer blanks and line ends are not forgiven. Digits in a
// wrong form are Syntax (060, +60, -0), a well-formed number outside the limits is Range, even one
// of 23 digits. An empty number is Range for TRAY= and STD=. The explicit length 5 keeps the bytes
// after the NUL, which a plain literal would lose, and the last row is one byte over the limit.
INSTANTIATE_TEST_SUITE_P(
    Refused, SamplerCommandParserTest,
    ::testing::Values(CParseCase{"", E::Unknown, C::Home, 0}, CParseCase{"home", E::Unknown, C::Home, 0},
                      CParseCase{"HOME ", E::Unknown, C::Home, 0}, CParseCase{" HOME", E::Unknown, C::Home, 0},
                      CParseCase{"HOME\n", E::Unknown, C::Home, 0}, CParseCase{"\nHOME", E::Unknown, C::Home, 0},
                      CParseCase{"HOME5", E::Unknown, C::Home, 0}, CParseCase{"PUMP  OFF", E::Unknown, C::Home, 0},
                      CParseCase{"SET AUX=2", E::Unknown, C::Home, 0}, CParseCase{"SET AUX=", E::Unknown, C::Home, 0},
                      CParseCase{"RES AUX=10", E::Unknown, C::Home, 0}, CParseCase{"TRAY", E::Unknown, C::Home, 0},
                      CParseCase{"OK:", E::Unknown, C::Home, 0}, CParseCase{"TRAY=", E::Range, C::Tray, 0},
                      CParseCase{"TRAY=61", E::Range, C::Tray, 0}, CParseCase{"TRAY=-60", E::Range, C::Tray, 0},
                      CParseCase{"TRAY=060", E::Syntax, C::Tray, 0}, CParseCase{"TRAY=+60", E::Syntax, C::Tray, 0},
                      CParseCase{"TRAY=60 ", E::Syntax, C::Tray, 0}, CParseCase{"TRAY= 60", E::Syntax, C::Tray, 0},
                      CParseCase{"POS=-1", E::Range, C::Position, 0}, CParseCase{"POS=-0", E::Syntax, C::Position, 0},
                      CParseCase{"POS=-", E::Syntax, C::Position, 0}, CParseCase{"POS=1x", E::Syntax, C::Position, 0},
                      CParseCase{"POS=0x10", E::Syntax, C::Position, 0},
                      CParseCase{"DOWN=2147483648", E::Range, C::Down, 0},
                      CParseCase{"DOWN=-2147483649", E::Range, C::Down, 0},
                      CParseCase{"DOWN=99999999999999999999999", E::Range, C::Down, 0},
                      CParseCase{"DOWN=5.0", E::Syntax, C::Down, 0}, CParseCase{"STD=", E::Range, C::Standard, 0},
                      CParseCase{"STD=11", E::Range, C::Standard, 0}, CParseCase{"STD=-3", E::Range, C::Standard, 0},
                      CParseCase{std::string("HO\0ME", 5), E::Unknown, C::Home, 0},
                      CParseCase{std::string(kMaxSamplerLineLength + 1, 'A'), E::TooLong, C::Home, 0}));

// Bytes count from 1 over the whole line, not from the start of the number: in "POS=12a4" the
// digits begin at byte 5 and the "a" is byte 7.
TEST(SamplerCommandParser, DetailSaysWhereTheNumberGoesWrong) {
  const CParsedSamplerLine parsed = ParseSamplerLine("POS=12a4");
  ASSERT_EQ(parsed.m_eError, ESamplerError::Syntax);
  EXPECT_NE(parsed.m_sDetail.find("byte 7"), std::string::npos) << parsed.m_sDetail;
  EXPECT_NE(parsed.m_sDetail.find("POS=12a4"), std::string::npos) << parsed.m_sDetail;
}

TEST(SamplerCommandParser, DetailSpellsOutControlBytes) {
  // The text looked for holds a backslash, an x and two hex digits in place of the line feed
  // itself.
  const CParsedSamplerLine parsed = ParseSamplerLine("HOME\n");
  EXPECT_NE(parsed.m_sDetail.find("HOME\\x0A"), std::string::npos) << parsed.m_sDetail;
}

// The list of commands is written by hand, so a new command is tested only once it is added here.
// One that takes a number must also get its digits below, since the text alone ends before them.
TEST(SamplerCommandParser, EveryCommandTextReadsBackAsItself) {
  for (ESamplerCommand eCommand :
       {C::Tray, C::Position, C::Down, C::Standard, C::Rinse, C::Up, C::PumpOff, C::Home, C::SetAux1, C::ResetAux1}) {
    std::string sLine = GetSamplerCommandText(eCommand);
    // The commands with a number get one that every range takes.
    if (eCommand == C::Tray)
      sLine += "90";
    else if (eCommand == C::Standard || eCommand == C::Position || eCommand == C::Down)
      sLine += "7";
    const CParsedSamplerLine parsed = ParseSamplerLine(sLine);
    ASSERT_TRUE(parsed.IsValid()) << sLine << ": " << parsed.m_sDetail;
    EXPECT_EQ(parsed.m_eCommand, eCommand) << sLine;
  }
}

// arErrors is a list by hand too: a new error code needs its place in it to be compared with the
// others.
TEST(SamplerCommandParser, ErrorRepliesAreDistinctAndNeverAnAcknowledgement) {
  const ESamplerError arErrors[] = {E::Unknown, E::Syntax, E::Range, E::NoTray, E::TooLong};
  EXPECT_STREQ(GetSamplerErrorReply(E::None), "OK:");
  for (ESamplerError eError : arErrors) {
    const std::string sReply = GetSamplerErrorReply(eError);
    // rfind with position 0 can match only at the start, so a result of 0 means the reply begins
    // with "ERR:" and cannot be mistaken for "OK:".
    EXPECT_EQ(sReply.rfind("ERR:", 0), 0u) << sReply;
    for (ESamplerError eOther : arErrors) {
      if (eOther != eError) {
        EXPECT_NE(sReply, GetSamplerErrorReply(eOther));
      }
    }
  }
}
}  // namespace
