// A sampler that never answers: the module's four sends of four seconds each, taken for real,
// then the user message and exit 3, also when Ctrl-C came during the exchange. Slow on purpose
// (about 16 s each).

#include <gtest/gtest.h>

#include <csignal>

#include "CliTestSupport.h"

class TrevoraSilentSamplerTest : public CliTest {};

TEST_F(TrevoraSilentSamplerTest, ASilentSamplerIsACommunicationsFaultAfterFourSends) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--silent"});

  const auto tStart = std::chrono::steady_clock::now();
  const CCliResult result = Trevora({"--json", "--port", strDevice, "inject", "plasma", "1", "2"}, 120000);
  const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();

  EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
  EXPECT_GE(dSeconds, 15.5);
  // The link's message to the user, as the host shows it, then where the run stopped.
  EXPECT_TRUE(Contains(result.strErr,
                       "trevora: RS-232 Communications fault. The control failed to communicate with the Talvane "
                       "AutoSampler.\n"))
      << result.strErr;
  EXPECT_TRUE(
      Contains(result.strErr, "Failed to communicate with the Talvane AutoSampler. : RS232 Communications Fault."))
      << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "stopped at vial 1 (1 of 2")) << result.strErr;

  const std::vector<std::string> events = JsonEvents(result.strOut);
  EXPECT_EQ(Filter(events, "sent\t"),
            (std::vector<std::string>{"sent\tphase=home\tsend=1\ttext=HOME", "sent\tphase=home\tsend=2\ttext=HOME",
                                      "sent\tphase=home\tsend=3\ttext=HOME", "sent\tphase=home\tsend=4\ttext=HOME"}));
  EXPECT_EQ(Filter(events, "timeout").size(), 4u);
  EXPECT_EQ(Filter(events, "message\t").size(), 1u);
  ASSERT_EQ(Filter(events, "fault\t").size(), 1u);
  EXPECT_TRUE(Contains(Filter(events, "fault\t")[0], "kind=communications")) << Filter(events, "fault\t")[0];
  ASSERT_EQ(Filter(events, "injection\t").size(), 1u);
  EXPECT_TRUE(Contains(Filter(events, "injection\t")[0], "result=no_answer")) << Filter(events, "injection\t")[0];
  EXPECT_TRUE(Contains(events.back(), "result\texit_code=3\tinjected=0")) << events.back();
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>(4, "HOME"));
}

// Ctrl-C while the sampler is silent: the exchange under way is waited out to its fault, and the
// fault's exit status stands; the final result (text and JSON) says that an interruption was asked for.
TEST_F(TrevoraSilentSamplerTest, AnInterruptionDuringASilentExchangeIsAFaultThatSaysSo) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--silent"});

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strDevice, "inject", "plasma", "62", "63"}));
  ASSERT_TRUE(WaitForReceived("HOME"));
  child.Signal(SIGINT);
  const CCliResult result = child.Finish(60000);

  EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
  // The whole exchange went out, and nothing after it: no second vial, no safe stop.
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>(4, "HOME"));
  EXPECT_TRUE(Contains(result.strErr,
                       "trevora: SIGINT asked for an interruption, but a communications fault of the exchange "
                       "under way ended the run first: exit 3, not 130"))
      << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  ASSERT_EQ(Filter(events, "injection\t").size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(Filter(events, "injection\t")[0], "result=no_answer")) << Filter(events, "injection\t")[0];
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("result\texit_code=3\t", 0), 0u) << events.back();
  EXPECT_TRUE(Contains(events.back(), "\tsignal=2")) << events.back();
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=3 ", 0), 0u) << checked.strOut << checked.strErr;
}
