// The JSON of `trevora --json` as a contract: every line of the program's real output, whatever
// the command and however it ended, is valid against docs/trevora-json.schema.json, and the
// stream ends with exactly one "result" whose exit_code is the program's.

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace {

// Runs the program once per table row with --json and holds its entire output to the schema. A row
// gives the sampler, the arguments and the exit code to expect; the test turns it into a command
// line, runs it, then passes the captured output to a validator. The expected code is compared
// twice: with the process's own exit and with the one the validator reports for the stream.
struct CSchemaCase {
  const char* pszName;
  std::vector<std::string> simulatorArgs;  // empty: the built-in simulator (--sim); "-": no sampler option
  std::vector<std::string> args;
  int nExit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CSchemaCase; without it a failing row is printed as a raw byte dump.
void PrintTo(const CSchemaCase& schemaCase, std::ostream* pStream) { *pStream << schemaCase.pszName; }

}  // namespace

class TrevoraJsonSchemaTest : public CliTest, public ::testing::WithParamInterface<CSchemaCase> {};

TEST_P(TrevoraJsonSchemaTest, EveryLineIsValidAndTheResultComesLast) {
  const CSchemaCase& schemaCase = GetParam();
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = 1;
  WriteMethod("plasma", method);
  WriteText(Path("batch.csv"), "62,plasma\n5,plasma\n");
  WriteText(Path("broken.tx500"), "kind = \"TalvaneTX500\"\nversion = 1\nrinse = \"yes\"\n");
  SimulatorProcess simulator;
  std::vector<std::string> args{"--json"};
  // empty() has to be asked first, since front() of an empty vector is undefined. With "-" neither
  // option is added and the row supplies its own --port.
  if (schemaCase.simulatorArgs.empty()) {
    args.push_back("--sim");
  } else if (schemaCase.simulatorArgs.front() != "-") {
    args.push_back("--port");
    args.push_back(StartSimulator(simulator, schemaCase.simulatorArgs));
  }
  for (const std::string& strArg : schemaCase.args) {
    // The rows are built before a fixture exists and cannot call Path(), so they carry
    // placeholders that are replaced here.
    args.push_back(strArg == "BATCH" ? Path("batch.csv") : strArg == "BROKEN" ? Path("broken.tx500") : strArg);
  }
  const CCliResult result = Trevora(args);
  EXPECT_EQ(result.nExit, schemaCase.nExit) << result.strOut << result.strErr;
  const CCliResult checked = ValidateJsonStream(result.strOut);
  ASSERT_EQ(checked.nExit, 0) << checked.strOut << checked.strErr << result.strOut;
  // rfind from position 0 tests for a prefix; the trailing space keeps an expected 5 from matching
  // 50.
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=" + std::to_string(schemaCase.nExit) + " ", 0), 0u) << checked.strOut;
}

// Vial 62 is reached by TRAY=60 and vial 5 by TRAY=21, so refusing TRAY=21 in RunWithARefusal hits
// just one of the batch's two rows.
INSTANTIATE_TEST_SUITE_P(
    Commands, TrevoraJsonSchemaTest,
    ::testing::Values(CSchemaCase{"Injected", {}, {"inject", "plasma", "62", "0"}, 0},
                      CSchemaCase{"Refused", {"--refuse", "POS="}, {"inject", "plasma", "62"}, 5},
                      CSchemaCase{"HungUp", {"--hangup-after", "2"}, {"inject", "plasma", "62"}, 3},
                      CSchemaCase{"RunWithARefusal", {"--refuse", "TRAY=21"}, {"run", "BATCH"}, 5},
                      CSchemaCase{"Pulse", {}, {"pulse"}, 0},
                      CSchemaCase{"Stop", {}, {"stop"}, 0},
                      CSchemaCase{"Send", {}, {"send", "TRAY=21"}, 0},
                      CSchemaCase{"SendRefused", {"--refuse", "TRAY"}, {"send", "TRAY=21"}, 5},
                      CSchemaCase{"VialBeyondTheRacks", {}, {"inject", "plasma", "999"}, 2},
                      CSchemaCase{"NotACommand", {}, {"frobnicate"}, 2},
                      CSchemaCase{"UnknownOption", {}, {"inject", "--frob", "plasma", "1"}, 2},
                      CSchemaCase{"NoSuchMethod", {}, {"start", "nothing"}, 1},
                      CSchemaCase{"PortMissing", {"-"}, {"--port", "/dev/trevora-test-missing", "stop"}, 4},
                      CSchemaCase{"Rack", {}, {"rack", "plasma", "--vial", "62"}, 0},
                      CSchemaCase{"MethodShow", {}, {"method", "show", "plasma"}, 0},
                      CSchemaCase{"MethodCheckBroken", {}, {"method", "check", "BROKEN"}, 1},
                      CSchemaCase{"MethodList", {}, {"method", "list"}, 0},
                      CSchemaCase{"Config", {}, {"config"}, 0}),
    [](const ::testing::TestParamInfo<CSchemaCase>& paramInfo) { return std::string(paramInfo.param.pszName); });
