// trevora send LINE against trevora-sim: the line reaches the sampler as it stands, sent again
// until "OK:" as the module sends its own commands (three sends at most), with the outcome's exit
// code; a line that could harm the exchange (empty, control characters, not ASCII, too long) is
// refused before the port is opened, and nothing reaches the sampler.

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace {

struct CSendCase {
  const char* pszName;
  std::vector<std::string> simulatorArgs;
  std::string strLine;
  int nExit;
  std::vector<std::string> received;  // the lines the sampler received, in order
  std::string strShown;               // a text standard output or error holds
};

std::ostream& operator<<(std::ostream& stream, const CSendCase& c) { return stream << c.pszName; }

const CSendCase kSendCases[] = {
    {"Acknowledged", {}, "TRAY=21", 0, {"TRAY=21"}, "TRAY=21 acknowledged"},
    {"RefusedThreeTimes", {"--refuse", "TRAY"}, "TRAY=21", 5, {"TRAY=21", "TRAY=21", "TRAY=21"},
     "TRAY=21 not acknowledged after 3 sends (the sampler answered \"NO:\")"},
    {"NotACommandOfTheSampler", {}, "FROB", 5, {"FROB", "FROB", "FROB"}, "(the sampler answered \"ERR:UNKNOWN\")"},
    {"HungUpMidAnswer", {"--hangup-mid", "1"}, "HOME", 3, {"HOME"}, "stopped answering"},
    // The far end closes while the module's read waits for the rest of the answer: a hang-up,
    // said as one, not as a failed read.
    {"HungUpWhileTheAnswerIsAwaited", {"--hangup-mid", "1", "--chunks", "1:300"}, "HOME", 3, {"HOME"},
     ": the device hung up (USB adapter unplugged, cable pulled or the far end closed)"},
    {"Empty", {}, "", 2, {}, "trevora: the line to send is empty"},
    {"ACarriageReturnInside", {}, "HOME\rTRAY=21", 2, {}, "holds the byte 0x0D at character 5"},
    {"NotAscii", {}, "POS=\xC3\xA9", 2, {}, "holds the byte 0xC3 at character 5"},
    {"TooLong", {}, std::string(256, 'A'), 2, {}, "256 characters long, more than the 255"},
};

class TrevoraSendTest : public CliTest, public ::testing::WithParamInterface<CSendCase> {};

TEST_P(TrevoraSendTest, SendsTheLineAsTheModuleSendsItsCommands) {
  const CSendCase& c = GetParam();
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, c.simulatorArgs);

  const CCliResult result = Trevora({"--port", strDevice, "send", c.strLine});

  EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strOut + result.strErr, c.strShown)) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), c.received);
}

INSTANTIATE_TEST_SUITE_P(Lines, TrevoraSendTest, ::testing::ValuesIn(kSendCases), ::testing::PrintToStringParamName());

}  // namespace
