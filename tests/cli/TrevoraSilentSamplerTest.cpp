// A sampler that never answers: the module's four sends of four seconds each, taken for real,
// then the user message and exit 3. Slow on purpose (about 16 s).

#include <gtest/gtest.h>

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
