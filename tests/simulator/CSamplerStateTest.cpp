/*
 * Feeds command lines to the sampler's state and checks its fields and the error code after them,
 * with no device or line in between. Each line is parsed and then applied to one state object, so
 * the lines of a test build on one another: a tray must be given before a position is accepted.
 * Time is passed in as milliseconds and not read from a clock, which makes the pulse widths exact.
 */
#include "simulator/CSamplerState.h"

#include <gtest/gtest.h>

namespace {
// Lines are given without their CR. An unknown command is not reported by the parser here but
// comes back as the result of Apply. The time matters only to the auxiliary output tests, hence
// the default.
ESamplerError Send(CSamplerState& state, const char* pszLine, double dNowMs = 0.0) {
  return state.Apply(ParseSamplerLine(pszLine), dNowMs);
}

TEST(SamplerState, InjectionFromARackLeavesTrayPositionAndProbe) {
  CSamplerState state;
  EXPECT_EQ(Send(state, "HOME"), ESamplerError::None);
  EXPECT_TRUE(state.m_bHome);
  EXPECT_EQ(Send(state, "TRAY=60"), ESamplerError::None);
  EXPECT_EQ(Send(state, "RINSE"), ESamplerError::None);
  EXPECT_TRUE(state.m_bRinsePumpOn);
  EXPECT_EQ(Send(state, "PUMP OFF"), ESamplerError::None);
  EXPECT_FALSE(state.m_bRinsePumpOn);
  EXPECT_EQ(Send(state, "POS=120"), ESamplerError::None);
  EXPECT_EQ(Send(state, "DOWN=50"), ESamplerError::None);

  EXPECT_EQ(state.m_nTrayCapacity, 60);
  EXPECT_EQ(state.m_nPosition, 120);
  EXPECT_EQ(state.m_nStandard, 0);
  // HOME had set this; the move to position 120 clears it.
  EXPECT_FALSE(state.m_bHome);
  EXPECT_TRUE(state.m_bProbeDown);
  EXPECT_EQ(state.m_nDownValue, 50);
}

TEST(SamplerState, PositionNeedsATrayAndStaysInsideItsFourRacks) {
  CSamplerState state;
  // An empty number reads as 0, which would be in range, but the missing tray is reported first.
  // The position stays at -1, its value before a move.
  EXPECT_EQ(Send(state, "POS="), ESamplerError::NoTray);
  EXPECT_EQ(state.m_nPosition, -1);
  ASSERT_EQ(Send(state, "TRAY=21"), ESamplerError::None);
  // The limit is four times the tray's capacity, counted from 0: with 21 per rack there are 84
  // positions, so 83 is the last.
  EXPECT_EQ(Send(state, "POS=83"), ESamplerError::None);
  EXPECT_EQ(state.m_nPosition, 83);
  EXPECT_EQ(Send(state, "POS=84"), ESamplerError::Range);
  EXPECT_EQ(state.m_nPosition, 83) << "a refused position must not move the arm";
  EXPECT_EQ(Send(state, "POS="), ESamplerError::None);
  EXPECT_EQ(state.m_nPosition, 0);
}

TEST(SamplerState, MovingLiftsTheProbe) {
  CSamplerState state;
  Send(state, "TRAY=90");
  Send(state, "DOWN=-5");
  EXPECT_TRUE(state.m_bProbeDown);
  EXPECT_EQ(state.m_nDownValue, -5);
  Send(state, "POS=3");
  EXPECT_FALSE(state.m_bProbeDown);
  Send(state, "DOWN=");
  EXPECT_TRUE(state.m_bProbeDown);
  EXPECT_EQ(state.m_nDownValue, 0);
  Send(state, "UP");
  EXPECT_FALSE(state.m_bProbeDown);
  Send(state, "DOWN=7");
  // A move to a standard lifts the probe as POS does and sets the position back to -1, so the arm
  // is not at a sample and a standard at once.
  Send(state, "STD=4");
  EXPECT_FALSE(state.m_bProbeDown);
  EXPECT_EQ(state.m_nStandard, 4);
  EXPECT_EQ(state.m_nPosition, -1);
  Send(state, "HOME");
  EXPECT_EQ(state.m_nStandard, 0);
  EXPECT_EQ(state.m_nTrayCapacity, 90) << "HOME keeps the tray";
}

TEST(SamplerState, AuxiliaryOutputRecordsEachPulseWithItsWidth) {
  CSamplerState state;
  Send(state, "RES AUX=1", 5.0);
  EXPECT_TRUE(state.m_vecAux1Pulses.empty()) << "a reset of an output that is off is no pulse";
  EXPECT_EQ(state.m_dAux1ResetMs, 5.0);

  Send(state, "SET AUX=1", 100.0);
  EXPECT_TRUE(state.m_bAux1On);
  // Were the start taken from here, the width would be 700.5 and not 1000.5.
  Send(state, "SET AUX=1", 400.0);  // already on: the pulse began at 100
  Send(state, "RES AUX=1", 1100.5);
  Send(state, "SET AUX=1", 2000.0);
  Send(state, "RES AUX=1", 2010.0);

  EXPECT_FALSE(state.m_bAux1On);
  ASSERT_EQ(state.m_vecAux1Pulses.size(), 2u);
  EXPECT_DOUBLE_EQ(state.m_vecAux1Pulses[0].m_dSetMs, 100.0);
  EXPECT_DOUBLE_EQ(state.m_vecAux1Pulses[0].m_dResetMs, 1100.5);
  EXPECT_DOUBLE_EQ(state.m_vecAux1Pulses[0].m_dWidthMs, 1000.5);
  EXPECT_DOUBLE_EQ(state.m_vecAux1Pulses[1].m_dWidthMs, 10.0);
  EXPECT_DOUBLE_EQ(state.m_dAux1SetMs, 2000.0);
  EXPECT_DOUBLE_EQ(state.m_dAux1ResetMs, 2010.0);
}

TEST(SamplerState, RefusedLineChangesNothing) {
  CSamplerState state;
  Send(state, "TRAY=40");
  const CSamplerState before = state;
  // A well-formed command with a capacity that is not accepted, then a word that is no command:
  // both ways of refusal must leave the state as copied above.
  EXPECT_EQ(Send(state, "TRAY=41"), ESamplerError::Range);
  EXPECT_EQ(Send(state, "FLY"), ESamplerError::Unknown);
  EXPECT_EQ(state.m_nTrayCapacity, before.m_nTrayCapacity);
  EXPECT_EQ(state.m_nPosition, before.m_nPosition);
  EXPECT_EQ(state.m_bHome, before.m_bHome);
}
}  // namespace
