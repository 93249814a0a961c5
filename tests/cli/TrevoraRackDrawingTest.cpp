// The rack drawing of `trevora rack --svg` for the example methods, as a person gets it: valid
// SVG 1.1 by the W3C's DTD (xmllint), rendered to PNG by a real SVG renderer (rsvg-convert) at
// the size it declares, racks in rows that fit the page without overlapping, the legend with each
// rack and the marked vial, and the ten standard positions of a standards method; and a method
// whose name and description hold what XML must escape or cannot carry, read back by a parser.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"

namespace {

const char* const kSvgDtd = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd";
constexpr int kPageWidth = 1000;

// What the drawing holds, one line a fact: its size; each rack's box (x y width height), each
// legend row's cells, the marked line; the vial and standard positions, which are marked; and
// "inside" / "overlap" findings about the boxes.
const char* const kDrawingScript = R"(
import sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
width, height = int(root.get('width')), int(root.get('height'))
print('size', width, height)
boxes = []
for g in root.iter(ns + 'g'):
    gid = g.get('id') or ''
    if gid.startswith('rack-') or gid == 'standards':
        r = g.find(ns + 'rect')
        box = [int(r.get(k)) for k in ('x', 'y', 'width', 'height')]
        boxes.append((gid, box))
        print('box', gid, *box)
    if gid.startswith('legend-rack-'):
        print('legend', ' '.join(t.text for t in g.iter(ns + 'text')))
    if g.get('class') == 'vial':
        circle = g.find(ns + 'circle')
        if circle.get('fill') == '#f59e0b':
            print('marked', gid)
for t in root.iter(ns + 'text'):
    if t.get('id') == 'legend-marked':
        print('marked-text', t.text)
print('positions', sum(1 for g in root.iter(ns + 'g') if g.get('class') == 'vial'))
for gid, (x, y, w, h) in boxes:
    if x < 0 or y < 0 or x + w > width or y + h > height:
        print('outside', gid)
for i, (a, (ax, ay, aw, ah)) in enumerate(boxes):
    for b, (bx, by, bw, bh) in boxes[i + 1:]:
        if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
            print('overlap', a, b)
print('rows', len(set(y for _, (x, y, w, h) in boxes)))
)";

struct CDrawingCase {
  const char* pszName;
  const char* pszMethod;
  const char* pszVial;  // "" for none
  int nPositions;       // vial circles, or the 10 standard positions
  int nRows;            // rows of boxes
  std::vector<std::string> legend;
  std::string strMarkedText;
  std::string strMarkedId;  // "" when none is marked
};

std::ostream& operator<<(std::ostream& stream, const CDrawingCase& c) { return stream << c.pszName; }

const std::vector<std::string> kPlasmaLegend = {"1 0 21 1–21 1–21", "2 2 40 22–61 41–80", "3 3 60 62–121 121–180",
                                                "4 4 90 122–211 271–360"};

const CDrawingCase kDrawingCases[] = {
    {"PlasmaScreenVial62", "plasma-screen", "62", 211, 2, kPlasmaLegend,
     "Marked: vial 62, rack 3 place 1, sampler position 121 (TRAY=60, POS=120).", "vial-62"},
    {"PlasmaScreenBeyondTheRacks", "plasma-screen", "500", 211, 2, kPlasmaLegend,
     "Marked: vial 210, rack 4 place 89, sampler position 359 (TRAY=90, POS=358); vial 500 lies beyond the racks, "
     "the module injects this one.",
     "vial-210"},
    {"PlasmaScreenUnmarked", "plasma-screen", "", 211, 2, kPlasmaLegend, "No vial is marked.", ""},
    {"HighThroughputVial300", "high-throughput-4x90", "300", 360, 2,
     {"1 4 90 1–90 1–90", "2 4 90 91–180 91–180", "3 4 90 181–270 181–270", "4 4 90 271–360 271–360"},
     "Marked: vial 300, rack 4 place 30, sampler position 300 (TRAY=90, POS=299).", "vial-300"},
    {"StandardsVial3", "calibration-standards", "3", 10, 1, {}, "Marked: vial 3, standard position 3 (STD=3).",
     "std-3"},
    {"StandardsAboveTen", "calibration-standards", "12", 10, 1, {},
     "Marked: vial 12, standard position 10 (STD=10): a vial above 10 goes out as STD=10.", "std-10"},
};

std::vector<std::string> Values(const std::vector<std::string>& lines, const std::string& strKey) {
  std::vector<std::string> values;
  for (const std::string& strLine : lines) {
    if (strLine.rfind(strKey + " ", 0) == 0) {
      values.push_back(strLine.substr(strKey.size() + 1));
    }
  }
  return values;
}

// The width and height a PNG file's header gives; {0, 0} for a file that is not a PNG.
std::pair<int, int> PngSize(const std::string& strPng) {
  static const std::string strSignature("\x89PNG\r\n\x1a\n", 8);
  if (strPng.size() < 24 || strPng.compare(0, 8, strSignature) != 0 || strPng.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  const auto at = [&](std::size_t n) {
    return (static_cast<int>(static_cast<unsigned char>(strPng[n])) << 24) |
           (static_cast<unsigned char>(strPng[n + 1]) << 16) | (static_cast<unsigned char>(strPng[n + 2]) << 8) |
           static_cast<unsigned char>(strPng[n + 3]);
  };
  return {at(16), at(20)};
}

class TrevoraRackDrawingTest : public CliTest, public ::testing::WithParamInterface<CDrawingCase> {};

TEST_P(TrevoraRackDrawingTest, IsValidSvgThatRendersAndShowsWhatTheMethodUses) {
  const CDrawingCase& c = GetParam();
  const std::string strSvg = Path(std::string(c.pszMethod) + ".svg");
  std::vector<std::string> args = {"--methods", std::string(TREVORA_SOURCE_DIR) + "/examples/methods", "rack",
                                   c.pszMethod, "--svg", strSvg};
  if (*c.pszVial != '\0') {
    args.insert(args.end(), {"--vial", c.pszVial});
  }
  const CCliResult result = Trevora(args);
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;

  ASSERT_TRUE(std::filesystem::exists(kSvgDtd)) << kSvgDtd << " is missing: scripts/setup installs w3c-sgml-lib";
  const CCliResult lint = RunProgram("xmllint", {"--noout", "--nonet", "--dtdvalid", kSvgDtd, strSvg}, CChildEnvironment());
  EXPECT_EQ(lint.nExit, 0) << "not valid SVG 1.1:\n" << lint.strErr;

  const std::string strPng = Path(std::string(c.pszMethod) + ".png");
  const CCliResult render = RunProgram("rsvg-convert", {"--format", "png", "--output", strPng, strSvg}, CChildEnvironment());
  ASSERT_EQ(render.nExit, 0) << "rsvg-convert: " << render.strErr;
  EXPECT_TRUE(render.strErr.empty()) << render.strErr;
  const std::pair<int, int> pngSize = PngSize(ReadWholeFile(strPng));

  const CCliResult parsed = RunPython(kDrawingScript, {strSvg});
  ASSERT_EQ(parsed.nExit, 0) << parsed.strOut << parsed.strErr;
  const std::vector<std::string> facts = parsed.OutLines();
  const std::vector<std::string> size = Values(facts, "size");
  ASSERT_EQ(size.size(), 1U);
  EXPECT_EQ(size[0], std::to_string(pngSize.first) + " " + std::to_string(pngSize.second))
      << "the PNG is not drawn at the size the SVG declares";
  EXPECT_LE(pngSize.first, kPageWidth) << "the drawing is wider than a page";
  EXPECT_EQ(Values(facts, "outside"), std::vector<std::string>()) << "boxes outside the drawing";
  EXPECT_EQ(Values(facts, "overlap"), std::vector<std::string>()) << "boxes on top of each other";
  EXPECT_EQ(Values(facts, "rows"), std::vector<std::string>{std::to_string(c.nRows)});
  EXPECT_EQ(Values(facts, "positions"), std::vector<std::string>{std::to_string(c.nPositions)});
  EXPECT_EQ(Values(facts, "legend"), c.legend);
  EXPECT_EQ(Values(facts, "marked-text"), std::vector<std::string>{c.strMarkedText});
  EXPECT_EQ(Values(facts, "marked"),
            c.strMarkedId.empty() ? std::vector<std::string>() : std::vector<std::string>{c.strMarkedId});
  const std::vector<std::string> boxes = Values(facts, "box");
  if (c.legend.empty()) {
    ASSERT_EQ(boxes.size(), 1U) << "a standards method shows its standard positions and no rack";
    EXPECT_EQ(boxes[0].rfind("standards ", 0), 0U) << boxes[0];
  } else {
    EXPECT_EQ(boxes.size(), 4U);
  }
}

// The document's title and the drawing's heading as a parser reads them, JSON-quoted (ASCII only)
// so that a tab, a carriage return and U+FFFD show as escapes.
const char* const kHeadingScript = R"(
import sys, json, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
print('title', json.dumps(root.find(ns + 'title').text))
for t in root.iter(ns + 'text'):
    if t.get('font-weight') == 'bold' and t.get('font-size') == '20':
        print('heading', json.dumps(t.text))
)";

// Markup characters are written so that a parser reads them back as they were ("]]>" included,
// quotes as they are, the carriage return as a character reference); a control character XML
// cannot carry and a byte that is not UTF-8 (here in the method's file name) read back as U+FFFD.
TEST_F(CliTest, RackDrawingOfAMethodWithAwkwardTextIsWellFormedAndReadsBackAsWritten) {
  const std::string strName = "odd\xFFname";
  WriteMethod(strName, CMethodFileSettings());
  {
    std::ofstream file(MethodsFolder() + "/" + strName + ".tx500", std::ios::binary | std::ios::app);
    file << R"(description = "A & B < C > \"q\" 'a' ]]> bell\u0007 tab\tcr\r end")" << "\n";
    ASSERT_TRUE(file.good());
  }
  const std::string strSvg = Path("odd.svg");
  const CCliResult result = Trevora({"rack", strName, "--svg", strSvg});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;

  ASSERT_TRUE(std::filesystem::exists(kSvgDtd)) << kSvgDtd << " is missing: scripts/setup installs w3c-sgml-lib";
  const CCliResult lint = RunProgram("xmllint", {"--noout", "--nonet", "--dtdvalid", kSvgDtd, strSvg}, CChildEnvironment());
  EXPECT_EQ(lint.nExit, 0) << "not valid SVG 1.1:\n" << lint.strErr;

  const CCliResult parsed = RunPython(kHeadingScript, {strSvg});
  ASSERT_EQ(parsed.nExit, 0) << parsed.strOut << parsed.strErr;
  const std::vector<std::string> facts = parsed.OutLines();
  EXPECT_EQ(Values(facts, "title"), std::vector<std::string>{R"("Racks of method odd\ufffdname")"});
  EXPECT_EQ(Values(facts, "heading"),
            std::vector<std::string>{
                R"json("odd\ufffdname: 84 vials in 4 racks (A & B < C > \"q\" 'a' ]]> bell\ufffd tab\tcr\r end)")json"});
}

INSTANTIATE_TEST_SUITE_P(ExampleMethods, TrevoraRackDrawingTest, ::testing::ValuesIn(kDrawingCases),
                         ::testing::PrintToStringParamName());

}  // namespace
