// The exchange that trevora shows begins with the device it talks to and the line's settings:
// the built-in simulated sampler's terminal, a device of --port, the registry's Port (a
// pseudo-terminal takes only 8 data bits, no parity), a device server's TCP port, for people as the first line and for scripts in "opened".

#include <gtest/gtest.h>

#include <regex>

#include "CliTestSupport.h"

namespace {

class TrevoraHeaderTest : public CliTest {};

TEST_F(TrevoraHeaderTest, TheFirstLineNamesTheDeviceAndTheLine) {
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const std::string strRegistry =
      "[Inlets.InletKernel.Trevora]\nPort = \"" + strDevice +
      "\"\n";
  struct CCase {
    const char* pszName;
    std::vector<std::string> args;
    std::string strRegistry;  // empty: no registry file
    std::string strPattern;   // the first line of standard output
  };
  const std::string strPseudoTerminal = "sampler on " + strDevice + " \\(a pseudo-terminal\\)";
  SimulatorProcess server;  // the sampler behind a device server on the network
  std::string strError;
  ASSERT_TRUE(server.Start({"--tcp", "0"}, &strError)) << strError;
  const std::string strNetwork = "tcp://127.0.0.1:" + std::to_string(server.GetTcpPort());
  const CCase cases[] = {
      {"simulator",
       {"--sim", "stop"},
       "",
       "sampler on /dev/pts/[0-9]+ \\(the built-in simulated sampler's pseudo-terminal\\): 9600 baud 8N1, time-out 4 s"},
      {"port option", {"--port", strDevice, "stop"}, "", strPseudoTerminal + ", from --port: 9600 baud 8N1, time-out 4 s"},
      {"registry",
       {"stop"},
       strRegistry,
       strPseudoTerminal + ", from Port under \\[Inlets.InletKernel.Trevora\\] in " + RegistryFile() +
           ": 9600 baud 8N1, time-out 4 s"},
      {"network",
       {"--port", strNetwork, "stop"},
       "",
       "sampler on " + strNetwork +
           " \\(a network address, raw TCP\\), from --port: the line settings are the device server's, time-out 4 s"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::filesystem::remove(RegistryFile());
    if (!c.strRegistry.empty()) {
      WriteText(RegistryFile(), c.strRegistry);
    }
    const CCliResult result = Trevora(c.args);
    ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    ASSERT_FALSE(result.OutLines().empty());
    EXPECT_TRUE(std::regex_match(result.OutLines().front(), std::regex(c.strPattern)))
        << result.OutLines().front() << "\n  is not\n" << c.strPattern;
  }
  // Both runs on the device reached the sampler.
  EXPECT_EQ(ReceivedLines(), (std::vector<std::string>{"HOME", "HOME"}));

  // For scripts: the same in the "opened" event.
  const CCliResult json = Trevora({"--json", "--port", strDevice, "stop"});
  ASSERT_EQ(json.nExit, 0) << json.strOut << json.strErr;
  EXPECT_EQ(Filter(JsonEvents(json.strOut), "opened\t"),
            (std::vector<std::string>{"opened\tbaud=9600\tdata_bits=8\tdescription=a pseudo-terminal\tdevice=" +
                                      strDevice + "\tparity=N\tstop_bits=1\ttimeout_ms=4000"}));
}

}  // namespace
