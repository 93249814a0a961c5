/*
 * Builds the SVG document as one string, joined from fragments that the helpers return.
 * DrawRacksSvg picks one of two bodies: a legend with rack boxes, or a single strip of standard
 * positions. Both draw their circles through Position and their words through Text, which does the
 * escaping. The body is made before the header, because the page size in the header follows from
 * where the boxes ended up. Coordinates are whole pixels from the top left corner, and a text's y
 * is its baseline.
 */
#include "cli/RackSvg.h"

#include <algorithm>
#include <array>
#include <vector>

#include "autosampler/RackLayout.h"
#include "inletframework/XmlCharacterData.h"
#include "host/VialChecks.h"

namespace {

// A cell is the square given to one position. A circle of radius 19 is 38 wide, which leaves 6
// pixels between neighbours in cells of 44.
constexpr int kCell = 44;
constexpr int kRadius = 19;
constexpr int kPadding = 12;
// Room at the top of a box for two lines of text, whose baselines lie 20 and 36 below the box's
// top edge.
constexpr int kRackHeading = 44;
// Serves both as the space between boxes and as the margin at the page's edges.
constexpr int kGap = 24;
constexpr int kLineHeight = 18;
// The drawing is at most this wide, so that it prints on a landscape A4 or Letter page at 96
// pixels an inch: racks that do not fit beside each other go on the next row.
constexpr int kPageWidth = 1000;

// How the positions of a rack are laid out: rows of this many.
int ColumnsFor(int nCapacity) {
  // The three listed capacities fill their rows exactly: 21 as 3 rows of 7, 24 as 4 of 6, 40 as 5
  // of 8. Any other capacity gets rows of ten, and its last row may be partly empty.
  switch (nCapacity) {
    case 21:
      return 7;
    case 24:
      return 6;
    case 40:
      return 8;
    default:
      return 10;
  }
}

std::string Number(int n) { return std::to_string(n); }

// The text as it may stand between a start tag and an end tag.
std::string ElementText(const std::string& strText) {
  std::string strOut;
  AppendXmlCharacterData(strOut, strText, EXmlPlace::kElementText);
  return strOut;
}

// The text as it may stand between the double quotes of an attribute.
std::string AttributeValue(const std::string& strText) {
  std::string strOut;
  AppendXmlCharacterData(strOut, strText, EXmlPlace::kAttributeValue);
  return strOut;
}

// strText is escaped here, so callers pass it plain; escaping it beforehand would show the
// entities in the drawing. strStyle is inserted as it stands and must be well-formed attributes,
// such as the literals the callers pass. It also carries the id of the legend's last line.
std::string Text(int nX, int nY, int nSize, const std::string& strText, const std::string& strStyle = std::string()) {
  return "<text x=\"" + Number(nX) + "\" y=\"" + Number(nY) + "\" font-size=\"" + Number(nSize) + "\"" +
         (strStyle.empty() ? "" : " " + strStyle) + ">" + ElementText(strText) + "</text>";
}

// One position drawn as a circle: the big label inside, the small one below it, a tooltip.
std::string Position(const std::string& strId, int nX, int nY, bool bMarked, const std::string& strLabel,
                     const std::string& strSmall, const std::string& strTitle) {
  // The title is the first child of the group, so a viewer shows it as the tooltip for the circle
  // and both labels alike. A marked circle differs in fill, outline colour and outline width,
  // which keeps it visible in a print without colour.
  return "    <g class=\"vial\" id=\"" + AttributeValue(strId) + "\"><title>" +
         ElementText(strTitle) + "</title><circle cx=\"" + Number(nX) + "\" cy=\"" + Number(nY) + "\" r=\"" +
         Number(kRadius) + "\" fill=\"" + (bMarked ? "#f59e0b" : "#dbeafe") + "\" stroke=\"" +
         (bMarked ? "#92400e" : "#1e40af") + "\" stroke-width=\"" + (bMarked ? "3" : "1") + "\"/>" +
         Text(nX, nY + 1, 13, strLabel, "font-weight=\"bold\" text-anchor=\"middle\"") +
         Text(nX, nY + 12, 8, strSmall, "text-anchor=\"middle\" fill=\"#374151\"") + "</g>\n";
}

// Takes the position itself and subtracts the 1 here, unlike PosLine in the rack command, which is
// given the reduced value. Position 41 gives POS=40 and position 1 a bare POS=.
std::string PosText(int nPosition) { return "POS=" + (nPosition > 1 ? Number(nPosition - 1) : std::string()); }

// A rack's box in the drawing.
struct CRackBox {
  int nRack = 0;
  int nColumns = 0;
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
};

// The racks in rows no wider than the page, left to right and top to bottom from nTop.
std::vector<CRackBox> PlaceRacks(const CRackLayout& layout, int nTop) {
  // Works like filling lines with words: nLeft is where the next box would start, and nRowHeight
  // is the tallest box of the row so far. Four racks of 40 are each 8 x 44 + 24 = 376 wide, so two
  // fit, at 24 and 424. The third would end at 1200, past the page with its margin, and starts a
  // new row.
  std::vector<CRackBox> boxes;
  int nLeft = kGap;
  int nRowHeight = 0;
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    CRackBox box;
    box.nRack = r;
    box.nColumns = ColumnsFor(layout.GetCapacity(r));
    box.nWidth = box.nColumns * kCell + 2 * kPadding;
    // Rounds up so that a partly filled last row still gets its height: 45 positions in rows of
    // ten need (45 + 9) / 10 = 5 rows.
    const int nRows = (layout.GetCapacity(r) + box.nColumns - 1) / box.nColumns;
    box.nHeight = kRackHeading + nRows * kCell + kPadding;
    // The first test keeps a box that already starts a row from wrapping again, which would only
    // leave an empty row above it.
    if (nLeft > kGap && nLeft + box.nWidth + kGap > kPageWidth) {
      nLeft = kGap;
      // The next row starts below the tallest box of this one, not the last one placed, so racks
      // of different heights cannot overlap.
      nTop += nRowHeight + kGap;
      nRowHeight = 0;
    }
    box.nLeft = nLeft;
    box.nTop = nTop;
    nLeft += box.nWidth + kGap;
    nRowHeight = std::max(nRowHeight, box.nHeight);
    boxes.push_back(box);
  }
  return boxes;
}

// Draws the frame and the two heading lines first and the circles after them, because SVG paints
// later elements over earlier ones and the filled frame would otherwise hide them.
std::string DrawRack(const CRackLayout& layout, const CRackBox& box, const std::optional<CVialPlace>& marked) {
  const int r = box.nRack;
  const int nCapacity = layout.GetCapacity(r);
  std::string strSvg = "  <g id=\"rack-" + Number(r) + "\">\n";
  strSvg += "    <rect x=\"" + Number(box.nLeft) + "\" y=\"" + Number(box.nTop) + "\" width=\"" + Number(box.nWidth) +
            "\" height=\"" + Number(box.nHeight) +
            "\" rx=\"10\" fill=\"#f3f4f6\" stroke=\"#6b7280\" stroke-width=\"1.5\"/>\n";
  strSvg += "    " +
            Text(box.nLeft + kPadding, box.nTop + 20, 14,
                 "Rack " + Number(r) + ": type " + Number(layout.GetRackType(r)) + ", " + Number(nCapacity) +
                     " positions (TRAY=" + Number(nCapacity) + ")",
                 "font-weight=\"bold\"") +
            "\n";
  strSvg += "    " +
            Text(box.nLeft + kPadding, box.nTop + 36, 11,
                 "vials " + Number(layout.GetFirstVial(r)) + "\u2013" + Number(layout.GetLastVial(r)) +
                     ", sampler positions " + Number(layout.GetFirstPosition(r)) + "\u2013" +
                     Number(layout.GetLastPosition(r)),
                 "fill=\"#374151\"") +
            "\n";
  for (int nPlace = 1; nPlace <= nCapacity; ++nPlace) {
    const int nVial = layout.GetFirstVial(r) + nPlace - 1;
    // The position depends on the rack as well as the vial. With a first rack of 21 and a second
    // of 40, place 1 of rack 2 is vial 22 but position 1 x 40 + 1 = 41, so its circle reads 22
    // above p41.
    const int nPosition = layout.ToPosition(nVial, r);
    // Places count from 1, columns and rows from 0, hence nPlace - 1. In rows of 8, place 9 falls
    // in column 0 of row 1, and its centre lies 12 + 22 = 34 right of the box's left edge and 44 +
    // 44 + 22 = 110 below its top. Half a cell is added because a circle is placed by its centre.
    const int nX = box.nLeft + kPadding + ((nPlace - 1) % box.nColumns) * kCell + kCell / 2;
    const int nY = box.nTop + kRackHeading + ((nPlace - 1) / box.nColumns) * kCell + kCell / 2;
    // Compares with the injected vial, not the requested one, so a request beyond the racks still
    // marks the circle of the vial that will be used.
    strSvg += Position("vial-" + Number(nVial), nX, nY, marked && marked->m_nInjected == nVial, Number(nVial),
                       "p" + Number(nPosition),
                       "vial " + Number(nVial) + ", rack " + Number(r) + " place " + Number(nPlace) +
                           ", sampler position " + Number(nPosition) + " (" + PosText(nPosition) + ")");
  }
  return strSvg + "  </g>\n";
}

// The legend of a rack method: one line a rack, then the marked vial.
std::string RackLegend(const CRackLayout& layout, int nTop, const std::optional<CVialPlace>& marked) {
  // Each heading is paired with its offset in pixels from the left margin. The cells below use the
  // same offsets by index, so both arrays must keep the same length and order.
  static const std::array<std::pair<const char*, int>, 5> columns = {
      {{"rack", 0}, {"type", 50}, {"capacity", 100}, {"vials", 180}, {"sampler positions", 270}}};
  std::string strSvg = "  <g id=\"legend\" font-size=\"12\">\n";
  for (const auto& [pszHeading, nOffset] : columns) {
    strSvg += "    " + Text(kGap + nOffset, nTop, 12, pszHeading, "font-weight=\"bold\"") + "\n";
  }
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    const std::array<std::string, 5> cells = {
        Number(r), Number(layout.GetRackType(r)), Number(layout.GetCapacity(r)),
        Number(layout.GetFirstVial(r)) + "\u2013" + Number(layout.GetLastVial(r)),
        Number(layout.GetFirstPosition(r)) + "\u2013" + Number(layout.GetLastPosition(r))};
    strSvg += "    <g class=\"legend-rack\" id=\"legend-rack-" + Number(r) + "\">";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The heading stands at nTop, so rack r's line lies r line heights below it: from 78, rack 1
      // is at 96 and rack 4 at 150.
      strSvg += Text(kGap + columns[i].second, nTop + r * kLineHeight, 12, cells[i]);
    }
    strSvg += "</g>\n";
  }
  std::string strMarked = "No vial is marked.";
  if (marked) {
    strMarked = "Marked: vial " + Number(marked->m_nInjected) + ", rack " + Number(marked->m_nRack) + " place " +
                Number(marked->m_nPlace) + ", sampler position " + Number(marked->m_nPosition) +
                " (TRAY=" + Number(marked->m_nTray) + ", " + PosText(marked->m_nPosition) + ")";
    // The sentence so far names only the injected vial, so the vial that was asked for is added
    // when the two differ.
    if (marked->m_nInjected != marked->m_nVial) {
      strMarked += "; vial " + Number(marked->m_nVial) + " lies beyond the racks, the module injects this one";
    }
    strMarked += ".";
  }
  // Five line heights clear the heading and four racks, and 6 more pixels set the sentence apart:
  // from 78 it stands at 174.
  strSvg += "    " + Text(kGap, nTop + 5 * kLineHeight + 6, 12, strMarked, "id=\"legend-marked\"") + "\n";
  return strSvg + "  </g>\n";
}

// A standards method takes its vials from the sampler's ten standard positions, not the racks.
std::string DrawStandards(int nTop, std::optional<int> markedStandard) {
  std::string strSvg = "  <g id=\"standards\">\n";
  // The same cell and padding sizes as a rack box with a single row. Ten positions take 10 x 44 +
  // 24 = 464 pixels.
  const int nWidth = kStandardPositions * kCell + 2 * kPadding;
  strSvg += "    <rect x=\"" + Number(kGap) + "\" y=\"" + Number(nTop) + "\" width=\"" + Number(nWidth) +
            "\" height=\"" + Number(kRackHeading + kCell + kPadding) +
            "\" rx=\"10\" fill=\"#f3f4f6\" stroke=\"#6b7280\" stroke-width=\"1.5\"/>\n";
  strSvg += "    " +
            Text(kGap + kPadding, nTop + 20, 14, "Standard positions 1 to " + Number(kStandardPositions),
                 "font-weight=\"bold\"") +
            "\n";
  strSvg += "    " + Text(kGap + kPadding, nTop + 36, 11, "vial n goes out as STD=n", "fill=\"#374151\"") + "\n";
  for (int n = 1; n <= kStandardPositions; ++n) {
    // Comparing an empty optional with n gives false, so with nothing marked each circle is drawn
    // plain.
    strSvg += Position("std-" + Number(n), kGap + kPadding + (n - 1) * kCell + kCell / 2,
                       nTop + kRackHeading + kCell / 2, markedStandard == n, Number(n), "STD=" + Number(n),
                       "standard position " + Number(n) + " (STD=" + Number(n) + ")");
  }
  return strSvg + "  </g>\n";
}

}  // namespace

// markedVial may be empty, 0 or beyond the last vial. The first two mark nothing; a number too
// high marks the position that is used in its place, and the legend says so.
std::string DrawRacksSvg(const CLoadedMethod& method, std::optional<int> markedVial) {
  const CRackLayout layout(method.m_record);
  const bool bStandards = method.m_record.m_bStandards != 0;
  const bool bMarks = markedVial && *markedVial > 0;

  std::string strBody;
  // The least width of the page. The boxes and the title can widen it but never narrow it.
  int nWidth = 640;
  int nBottom = 0;
  std::string strNote =
      "In each circle: the vial number, and below it the sampler position (the module sends POS= with the position "
      "less 1).";
  if (bStandards) {
    strNote = "This method names standard positions: vial n goes out as STD=n; its racks are not used.";
    std::optional<int> standard;
    std::string strMarked = "No standard position is marked.";
    if (bMarks) {
      // With ten standard positions, vial 12 marks circle 10, and the sentence names both numbers
      // with the reason.
      standard = std::min(*markedVial, kStandardPositions);
      strMarked = "Marked: vial " + Number(*markedVial) + ", standard position " + Number(*standard) +
                  " (STD=" + Number(*standard) + ")" +
                  (*markedVial > kStandardPositions ? ": a vial above " + Number(kStandardPositions) + " goes out as STD=" +
                                                          Number(kStandardPositions)
                                                    : std::string()) +
                  ".";
    }
    strBody += "  <g id=\"legend\">" + Text(kGap, 78, 12, strMarked, "id=\"legend-marked\"") + "</g>\n";
    strBody += DrawStandards(96, standard);
    // The strip with its margins needs 24 + 464 + 24 = 512 pixels for ten positions, so the
    // minimum of 640 holds here.
    nWidth = std::max(nWidth, kGap + kStandardPositions * kCell + 2 * kPadding + kGap);
    nBottom = 96 + kRackHeading + kCell + kPadding;
  } else {
    std::optional<CVialPlace> marked;
    if (bMarks) {
      marked = layout.Locate(*markedVial);
    }
    strBody += RackLegend(layout, 78, marked);
    // Six line heights cover the legend down to its last sentence, then comes a gap: 78 + 108 + 24
    // = 210. A line added to the legend must be allowed for here, or the racks would cover it.
    const int nRacksTop = 78 + 6 * kLineHeight + kGap;
    for (const CRackBox& box : PlaceRacks(layout, nRacksTop)) {
      strBody += DrawRack(layout, box, marked);
      // Rows can differ in width and the last row need not be the widest or reach lowest in each
      // box, so both extents are taken as a maximum over the boxes.
      nWidth = std::max(nWidth, box.nLeft + box.nWidth + kGap);
      nBottom = std::max(nBottom, box.nTop + box.nHeight);
    }
  }
  const int nHeight = nBottom + kGap;

  std::string strTitle = method.m_strName + ": ";
  strTitle += bStandards ? "standard positions 1 to " + Number(kStandardPositions)
                         : Number(layout.GetTotal()) + " vials in 4 racks";
  if (!method.m_record.m_strDescription.IsEmpty()) {
    strTitle += " (" + method.m_record.m_strDescription.Str() + ")";
  }
  // Wide enough for the title, as far as the page allows (bold 20-pixel text: about 12 pixels a character).
  nWidth = std::max(nWidth, std::min(kPageWidth, 2 * kGap + 12 * static_cast<int>(strTitle.size())));
  std::string strSvg;
  strSvg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  strSvg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Number(nWidth) +
            "\" height=\"" + Number(nHeight) + "\" viewBox=\"0 0 " + Number(nWidth) + " " + Number(nHeight) +
            "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  strSvg += "  <title>" + ElementText((bStandards ? "Standard positions of method " : "Racks of method ") +
                                    method.m_strName) +
            "</title>\n";
  strSvg += "  <rect x=\"0\" y=\"0\" width=\"" + Number(nWidth) + "\" height=\"" + Number(nHeight) +
            "\" fill=\"#ffffff\"/>\n";
  strSvg += "  " + Text(kGap, 30, 20, strTitle, "font-weight=\"bold\"") + "\n";
  strSvg += "  " + Text(kGap, 54, 12, strNote, "fill=\"#374151\"") + "\n";
  return strSvg + strBody + "</svg>\n";
}
