// The exit code and the message of each way a run of the trevora program can end, and that a
// message says what to do.

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace {

// Runs the trevora program once for each row of a table and compares its exit code, and pieces of
// its standard error, with what the row expects. A row is one CExitCase: its arguments make up the
// command line, its registry text, if given, is written before the run, and its other members are
// checked afterwards. SetUp first writes the same set of method files for each row, so a row can
// name plasma, standards or broken without preparing anything. Files have to be in place before
// the run, since the program is started once and its captured result is all that the checks on its
// output look at.
struct CExitCase {
  // Also becomes the last part of the GoogleTest name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* pszName;
  std::vector<std::string> args;
  int nExit;
  // Each text is looked for on its own, so the order in this list is not checked.
  std::vector<std::string> errorParts;  // each must be in standard error ({methods} is the methods folder)
  // Null means that the test writes no registry file; an empty string would still write an empty
  // one.
  const char* pszRegistry = nullptr;    // the registry file's text, when the case needs one
  // Set this only together with pszRegistry, because that text is what the file is compared with
  // after the run.
  bool bRegistryKept = false;           // the file must be exactly as it was afterwards
};

// GoogleTest finds this overload through the type's namespace and shows the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const CExitCase& exitCase, std::ostream* pStream) { *pStream << exitCase.pszName; }

// The value at fault is rinse_time, a quoted string where an integer is expected. It stands on the
// sixth line of the text, which is why the cases look for "broken.tx500:6:"; adding or removing a
// line above it changes that number.
const char* const kBrokenMethod =
    "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [0, 2, 3, 4]\nrinse = 1\nstandards = 0\n"
    "rinse_time = \"ten\"\ndown_time = 1\ndefault_vial = 1\ndown_value = 50\n";

}  // namespace

class TrevoraExitCodeTest : public CliTest, public ::testing::WithParamInterface<CExitCase> {
 protected:
  // GoogleTest calls this before each case. MissingMethod expects the names listed together as
  // "broken plasma standards", so another method file whose name sorts between these can break
  // that case.
  void SetUp() override {
    WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
    CMethodFileSettings standards(kCliRackTypes);
    // With standards on, the vials are limited to 1 to 10, so StandardBeyondTen is refused at 11,
    // while plasma's racks accept vials up to 211.
    standards.bStandards = 1;
    WriteMethod("standards", standards);
    WriteText(MethodsFolder() + "/broken.tx500", kBrokenMethod);
  }
};

// The checks are EXPECT rather than ASSERT, so a single run reports a wrong exit code together
// with every missing text.
TEST_P(TrevoraExitCodeTest, EndsWithItsExitCodeAndSaysWhy) {
  const CExitCase& exitCase = GetParam();
  // This must come before the run: MissingPortFromTheRegistry gives no --port, so its device can
  // only come from this file.
  if (exitCase.pszRegistry != nullptr) {
    WriteText(RegistryFile(), exitCase.pszRegistry);
  }
  const CCliResult result = Trevora(exitCase.args);
  EXPECT_EQ(result.nExit, exitCase.nExit) << result.strOut << result.strErr;
  // Taken by value because the placeholder is replaced in place, and the case itself is const.
  for (std::string strPart : exitCase.errorParts) {
    // The path is filled in here, at run time, so the table can stay free of it. Only the first
    // placeholder of a text is replaced, so a text may hold at most one.
    const std::size_t nAt = strPart.find("{methods}");
    if (nAt != std::string::npos) {
      // 9 is the length of "{methods}": "{methods}/broken.tx500:6:" becomes the folder's path
      // followed by "/broken.tx500:6:".
      strPart.replace(nAt, 9, MethodsFolder());
    }
    EXPECT_TRUE(Contains(result.strErr, strPart)) << "missing \"" << strPart << "\" in:\n" << result.strErr;
  }
  // A successful run may print that text, so exit code 0 is left out; in this table that is
  // Injected alone.
  if (exitCase.nExit != 0) {
    // Nothing reached a sampler, and nothing on standard output claims an injection.
    EXPECT_FALSE(Contains(result.strOut, "injected (")) << result.strOut;
  }
  // Compares the whole text, so even a rewrite with the same meaning would fail.
  // RegistryDoesNotParse uses it to show that a file the program cannot read is left as it was.
  if (exitCase.bRegistryKept) {
    EXPECT_EQ(ReadWholeFile(RegistryFile()), exitCase.pszRegistry) << "the registry file was changed";
  }
}

// The expected codes fall into groups: 1 for a method that is missing or does not load, 2 for a
// refused command line, vial numbers included, and 4 for a port or registry file that cannot be
// used. Rows that stop after errorParts take the defaults: no registry file and no comparison. The
// lambda at the end turns pszName into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrevoraExitCodeTest,
    ::testing::Values(
        CExitCase{"Injected", {"--sim", "inject", "plasma", "1"}, 0, {"built-in simulated sampler"}},
        CExitCase{"MissingMethod",
                  {"--sim", "inject", "plasma-scren", "1"},
                  1,
                  {"trevora: no such method: {methods}/plasma-scren.tx500", "broken plasma standards",
                   "trevora --methods {methods} method new plasma-scren"}},
        CExitCase{"BrokenMethod",
                  {"--sim", "inject", "broken", "1"},
                  1,
                  {"method broken did not load: {methods}/broken.tx500:6:", "rinse_time: expected an integer",
                   "trevora method check broken"}},
        CExitCase{"BrokenMethodChecked",
                  {"method", "check", "broken"},
                  1,
                  {"trevora: {methods}/broken.tx500:6:", "rinse_time", "docs/method-file-format.md"}},
        CExitCase{"MethodPathGivenWhole",
                  {"--sim", "inject", "/nonexistent-folder/plasma.tx500", "1"},
                  1,
                  {"no such method: /nonexistent-folder/plasma.tx500"}},
        CExitCase{"NoCommand", {}, 2, {"A subcommand is required"}},
        CExitCase{"UnknownCommand",
                  {"--port", "/dev/ttyUSB0", "injekt", "plasma", "1"},
                  2,
                  {"trevora: injekt is not a command; the commands: inject start stop pulse run"}},
        CExitCase{"UnknownOption", {"--frobnicate", "stop"}, 2, {"--frobnicate"}},
        // Without a command, the unknown option is still what is wrong.
        CExitCase{"UnknownOptionAlone",
                  {"--frobnicate"},
                  2,
                  {"trevora: The following argument was not expected: --frobnicate"}},
        // "--NAME=" is an empty value, as "--NAME ''" is: the next word is never taken for it.
        CExitCase{"EmptyPortAfterEquals", {"--port=", "stop"}, 2, {"trevora: --port needs a device"}},
        CExitCase{"EmptyRegistryAfterEquals",
                  {"--registry=", "--sim", "stop"},
                  2,
                  {"trevora: --registry: empty: give the registry file's name"}},
        // An empty file or folder (an unset shell variable) is not taken for the default one.
        CExitCase{"EmptyRegistry",
                  {"--registry", "", "--sim", "stop"},
                  2,
                  {"trevora: --registry: empty: give the registry file's name"}},
        CExitCase{"EmptyMethodsFolder",
                  {"--methods", "", "--sim", "inject", "plasma", "1"},
                  2,
                  {"trevora: --methods: empty: give the methods folder's name"}},
        CExitCase{"EmptyResultsFile",
                  {"--sim", "run", "samples.csv", "--results", ""},
                  2,
                  {"trevora: --results: empty: give the results file's name"}},
        CExitCase{"EmptyRackVialAfterEquals",
                  {"rack", "plasma", "--vial="},
                  2,
                  {"trevora: --vial: empty: give a vial number"}},
        CExitCase{"NoVial", {"inject", "plasma"}, 2, {"vials is required"}},
        CExitCase{"VialNotANumber", {"--sim", "inject", "plasma", "A7"}, 2, {"the vial \"A7\" is not a whole number"}},
        // A long argument is repeated by its start and its length.
        CExitCase{
            "VialOf300Digits",
            {"--sim", "inject", "plasma", std::string(300, '9')},
            2,
            {"trevora: the vial \"999999999999999999999999\xE2\x80\xA6\" (300 characters) is not a whole number"}},
        CExitCase{"VialBeyondTheRacks",
                  {"--sim", "inject", "plasma", "1", "212"},
                  2,
                  {"vial 212 lies beyond the racks of method plasma, which hold vials 1 to 211",
                   "the module would inject vial 210 instead", "trevora rack plasma"}},
        CExitCase{"StandardBeyondTen",
                  {"--sim", "inject", "standards", "11"},
                  2,
                  {"vial 11 is not a standard position", "1 to 10"}},
        CExitCase{"SimAndPort", {"--sim", "--port", "/dev/ttyUSB0", "stop"}, 2, {"--sim and --port"}},
        CExitCase{"MissingPort",
                  {"--port", "/dev/trevora-test-missing-port", "inject", "plasma", "1"},
                  4,
                  {"cannot open the sampler's port: /dev/trevora-test-missing-port: no such device",
                   "the device comes from --port", "trevora ports", "dialout"}},
        CExitCase{"MissingPortFromTheRegistry",
                  {"stop"},
                  4,
                  {"/dev/trevora-test-registry-port: no such device", "Port under [Inlets.InletKernel.Trevora] in"},
                  "[Inlets.InletKernel.Trevora]\nPort = \"/dev/trevora-test-registry-port\"\n"},
        CExitCase{
            "NotASerialPort", {"--port", "/dev/null", "stop"}, 4, {"/dev/null: not a serial port", "trevora ports"}},
        CExitCase{"RegistryDoesNotParse",
                  {"stop"},
                  4,
                  {"the registry file does not read", "docs/registry-file.md"},
                  "[Inlets.InletKernel.Trevora\nPort = \n",
                  true}),
    [](const ::testing::TestParamInfo<CExitCase>& paramInfo) { return std::string(paramInfo.param.pszName); });
