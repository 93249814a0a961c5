// What the trevora program gives scripts and people besides the live exchange: JSON events, the
// rack table and its SVG drawing, and the rack helper of the program checked against the
// positions the module actually sends.

#include <gtest/gtest.h>

#include <array>

#include "CliTestSupport.h"

namespace {

// Evaluates a Python expression over the first JSON object of the stream in the file (bound to o)
// and prints it.
const char* const kJsonFieldScript = R"(
import json, sys
o = json.loads(open(sys.argv[1], encoding='utf-8').readline())
print(eval(sys.argv[2]))
)";

}  // namespace

// Runs the trevora program as a child process and compares what it prints with fixed text, with
// another parser's reading or with what a simulated sampler received. A test first writes a method
// file, then starts a simulator if commands must reach a sampler, runs the program and checks its
// exit code before its output. The rack tests need no sampler, as the table and drawing come from
// the method file. The parameterized test at the end joins both sides: positions from the rack
// command are collected first, then the same vials are injected and the POS= lines compared.
class TrevoraOutputTest : public CliTest {
 protected:
  // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
  // value. A failed script is therefore recorded and the caller goes on, with an empty string if
  // nothing was printed. Each call overwrites the same object.json, and only the first line of the
  // JSON is read.
  std::string JsonField(const std::string& strJson, const std::string& strExpression) const {
    const std::string strFile = Path("object.json");
    WriteText(strFile, strJson);
    const CCliResult result = RunPython(kJsonFieldScript, {strFile, strExpression});
    EXPECT_EQ(result.nExit, 0) << strJson << result.strOut << result.strErr;
    return result.OutLines().empty() ? std::string() : result.OutLines().front();
  }
};

TEST_F(TrevoraOutputTest, JsonGivesOneParsableEventALineAndTheSameLinesTheSamplerReceived) {
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = 1;
  method.nRinseTime = 1;
  method.nDownTime = 1;
  WriteMethod("plasma", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--json", "--port", strDevice, "inject", "plasma", "62", "63"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  ASSERT_FALSE(events.empty());
  // In these flattened events the name comes first and the members follow in alphabetical order,
  // separated by tabs, so a whole event can be compared as one string.
  EXPECT_EQ(events.front(), "sampler\tdevice=" + strDevice + "\tregistry=" + RegistryFile() + "\tsource=option");
  std::vector<std::string> sent;
  for (const std::string& strEvent : Filter(events, "sent\t")) {
    // "sent\tphase=tray\tsend=1\ttext=TRAY=60": the line is the last member.
    sent.push_back(strEvent.substr(strEvent.find("\ttext=") + std::string("\ttext=").size()));
  }
  // Order and repeats count here: a line sent twice must appear twice on both sides.
  EXPECT_EQ(sent, ReceivedLines());
  EXPECT_EQ(Filter(events, "received\t").size(), sent.size());
  std::vector<std::string> waits;
  for (const std::string& strEvent : Filter(events, "wait\t")) {
    // "wait\tdeadline_ms=1032\treason=rinse\tseconds=1": the deadline varies with the run.
    waits.push_back(strEvent.substr(strEvent.find("\treason=") + 1));
  }
  // Three waits for each of the two vials. The method sets one second for rinse and for down; the
  // pulse wait is there without any setting in the method.
  EXPECT_EQ(waits, (std::vector<std::string>{"reason=rinse\tseconds=1", "reason=down\tseconds=1",
                                             "reason=pulse\tseconds=1", "reason=rinse\tseconds=1",
                                             "reason=down\tseconds=1", "reason=pulse\tseconds=1"}));
  const std::vector<std::string> injections = Filter(events, "injection\t");
  ASSERT_EQ(injections.size(), 2u);
  EXPECT_TRUE(Contains(injections[1], "method=plasma\tresult=injected\tsample=2")) << injections[1];
  EXPECT_TRUE(Contains(injections[1], "vial=63")) << injections[1];
  EXPECT_EQ(events.back(), "result\texit_code=0\tinjected=2\tno_answer=0\tnot_run=0\trefused=0\tvials=2");
  // No progress bar, colour or text for people among the events.
  EXPECT_FALSE(Contains(result.strOut, "\033[")) << result.strOut;
}

TEST_F(TrevoraOutputTest, JsonEndsWithTheErrorAndTheResultWhenThePortDoesNotOpen) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  const CCliResult result = Trevora({"--json", "--port", "/dev/trevora-test-missing-port", "inject", "plasma", "1"});
  EXPECT_EQ(result.nExit, 4) << result.strOut << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  // Guards the index size() - 2 below, which would wrap round for a shorter list.
  ASSERT_GE(events.size(), 2u) << result.strOut;
  // rfind with start 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(events[events.size() - 2].rfind("error\t", 0), 0u) << events[events.size() - 2];
  EXPECT_TRUE(Contains(events[events.size() - 2], "kind=port")) << events[events.size() - 2];
  EXPECT_EQ(events.back(), "result\texit_code=4");
  // People are told on standard error all the same.
  EXPECT_TRUE(Contains(result.strErr, "no such device")) << result.strErr;
}

TEST_F(TrevoraOutputTest, RackShowsTheRacksAndWhereAVialGoes) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  const CCliResult result = Trevora({"rack", "plasma", "--vial", "62"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> lines = result.OutLines();
  ASSERT_GE(lines.size(), 8u) << result.strOut;
  EXPECT_EQ(lines[0], "method plasma: 4 racks, 211 vials (" + MethodsFolder() + "/plasma.tx500)");
  EXPECT_EQ(lines[1], "  rack  type  capacity  vials    sampler positions");
  // Vial numbers run on from rack to rack, but sampler positions do not: in this table a rack
  // starts at (rack - 1) * its own capacity + 1. Rack 3 holds 60, so it starts at 2 * 60 + 1 =
  // 121, although its first vial is 21 + 40 + 1 = 62.
  EXPECT_EQ(lines[2], "     1     0        21  1-21     1-21");
  EXPECT_EQ(lines[3], "     2     2        40  22-61    41-80");
  EXPECT_EQ(lines[4], "     3     3        60  62-121   121-180");
  EXPECT_EQ(lines[5], "     4     4        90  122-211  271-360");
  EXPECT_EQ(lines[6], "vial 62: rack 3, place 1 of 60: sampler position 121");
  // The command counts positions from 0, so position 121 goes out as POS=120.
  EXPECT_TRUE(Contains(lines[7], "POS=120")) << lines[7];
}

TEST_F(TrevoraOutputTest, TheSvgDrawingParsesAndHoldsEveryVialWithItsSamplerPosition) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  const std::string strSvg = Path("racks.svg");
  const CCliResult result = Trevora({"rack", "plasma", "--vial", "62", "--svg", strSvg});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;

  const CCliResult lint = RunProgram("xmllint", {"--noout", strSvg}, CChildEnvironment());
  EXPECT_EQ(lint.nExit, 0) << lint.strErr;
  // Prints the number of vials first, then a line for each: its id, its texts (vial number and "p"
  // with the sampler position) and the fill colour, which tells the marked vial from the others.
  const CCliResult parsed = RunPython(R"(
import sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == ns + 'svg', root.tag
vials = [g for g in root.iter(ns + 'g') if g.get('class') == 'vial']
print(len(vials))
for g in vials:
    texts = [t.text for t in g.iter(ns + 'text')]
    circle = g.find(ns + 'circle')
    print(g.get('id'), ' '.join(texts), circle.get('fill'))
)",
                                      {strSvg});
  ASSERT_EQ(parsed.nExit, 0) << parsed.strOut << parsed.strErr;
  const std::vector<std::string> lines = parsed.OutLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "211");
  const auto has = [&](const std::string& strLine) {
    return std::find(lines.begin(), lines.end(), strLine) != lines.end();
  };
  EXPECT_TRUE(has("vial-1 1 p1 #dbeafe"));
  EXPECT_TRUE(has("vial-22 22 p41 #dbeafe"));
  EXPECT_TRUE(has("vial-62 62 p121 #f59e0b")) << "the vial asked for is marked";
  EXPECT_TRUE(has("vial-211 211 p360 #dbeafe"));
}

TEST_F(TrevoraOutputTest, TheSvgOfAMethodWithMarkupInItsDescriptionIsStillXml) {
  WriteText(MethodsFolder() + "/odd.tx500",
            "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [1, 1, 1, 1]\nrinse = 0\nstandards = 0\n"
            "rinse_time = 0\ndown_time = 0\ndefault_vial = 1\ndown_value = 0\n"
            "description = \"<b>A & B</b> \\\"quoted\\\" \\u0007\"\n");
  // With "-" the drawing goes to standard output, so it is saved to a file for xmllint.
  const CCliResult result = Trevora({"rack", "odd", "--svg", "-"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  WriteText(Path("odd.svg"), result.strOut);
  const CCliResult lint = RunProgram("xmllint", {"--noout", Path("odd.svg")}, CChildEnvironment());
  EXPECT_EQ(lint.nExit, 0) << lint.strErr << result.strOut;
  // Element text: "&" and "<" escaped, ">" as it is (it closes nothing here), quotes as they are.
  EXPECT_TRUE(Contains(result.strOut, "&lt;b>A &amp; B&lt;/b> \"quoted\" \xEF\xBF\xBD)")) << result.strOut;
}

// The program's own rack helper against the module: the position `trevora rack` gives for a
// vial must be the POS= value + 1 that the module sends for it.
struct CLayoutCase {
  const char* pszName;
  std::array<int, 4> rackTypes;
  std::vector<int> vials;
};

// gtest finds this overload by the argument's type and shows the case's name in place of its raw
// bytes.
void PrintTo(const CLayoutCase& layoutCase, std::ostream* pStream) { *pStream << layoutCase.pszName; }

// WithParamInterface adds only the parameter, since the fixture base is already a gtest test;
// TestWithParam would bring in a second one.
class TrevoraRackAgreementTest : public TrevoraOutputTest, public ::testing::WithParamInterface<CLayoutCase> {};

TEST_P(TrevoraRackAgreementTest, ThePositionShownIsTheOneTheModuleSends) {
  const CLayoutCase& layoutCase = GetParam();
  CMethodFileSettings method(kCliRackTypes);
  for (int i = 0; i < 4; ++i) {
    method.nRackType[i] = layoutCase.rackTypes[static_cast<std::size_t>(i)];
  }
  WriteMethod("layout", method);

  std::vector<int> shown;
  std::vector<std::string> args{"inject", "layout"};
  for (int nVial : layoutCase.vials) {
    const CCliResult rack = Trevora({"--json", "rack", "layout", "--vial", std::to_string(nVial)});
    ASSERT_EQ(rack.nExit, 0) << rack.strOut << rack.strErr;
    shown.push_back(std::stoi(JsonField(rack.strOut, "o['vial']['position']")));
    args.push_back(std::to_string(nVial));
  }

  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  // The options go before the command, while the vials were appended after the method's name.
  args.insert(args.begin(), {"--quiet", "--port", strDevice});
  const CCliResult injected = Trevora(args);
  ASSERT_EQ(injected.nExit, 0) << injected.strOut << injected.strErr;

  std::vector<int> sent;
  for (const std::string& strLine : ReceivedLines()) {
    if (strLine.rfind("POS=", 0) == 0) {
      // A bare "POS=" counts as 0, which gives position 1; "POS=120" gives 121.
      sent.push_back((strLine.size() > 4 ? std::stoi(strLine.substr(4)) : 0) + 1);
    }
  }
  // Comparing whole vectors also catches a missing, repeated or reordered POS= line.
  EXPECT_EQ(shown, sent);
}

// The vials sit at the edges of the racks, where a wrong capacity shows first. MixedRacks has
// capacities 24, 90, 21 and 60, so its racks end at vials 24, 114, 135 and 195. In the last case
// types 7, -1 and 9 count as 21 places and type 2 as 40, so the racks end at 21, 42, 82 and 103.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrevoraRackAgreementTest,
    ::testing::Values(CLayoutCase{"GrowingRacks", {0, 2, 3, 4}, {1, 21, 22, 61, 62, 121, 122, 211}},
                      CLayoutCase{"MixedRacks", {1, 4, 0, 3}, {1, 24, 25, 114, 115, 135, 136, 195}},
                      CLayoutCase{"UnknownTypesCountAs21", {7, -1, 2, 9}, {21, 22, 42, 43, 82, 83, 103}}),
    [](const ::testing::TestParamInfo<CLayoutCase>& paramInfo) { return std::string(paramInfo.param.pszName); });
