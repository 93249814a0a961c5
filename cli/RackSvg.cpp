#include "cli/RackSvg.h"

#include <algorithm>

#include "cli/RackLayout.h"
#include "cli/TextFormat.h"

namespace {

constexpr int kCell = 44;
constexpr int kRadius = 19;
constexpr int kPadding = 12;
constexpr int kRackHeading = 44;
constexpr int kGap = 24;
constexpr int kTitleHeight = 70;

// How the positions of a rack are laid out: rows of this many.
int ColumnsFor(int nCapacity) {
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

}  // namespace

std::string XmlEscape(const std::string& strText) {
  std::string strOut;
  for (std::size_t i = 0; i < strText.size();) {
    const unsigned char c = static_cast<unsigned char>(strText[i]);
    if (c >= 0x80) {
      const std::size_t nLength = Utf8SequenceLength(strText, i);
      if (nLength > 0) {
        strOut.append(strText, i, nLength);
        i += nLength;
      } else {
        strOut += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
        ++i;
      }
      continue;
    }
    switch (c) {
      case '&':
        strOut += "&amp;";
        break;
      case '<':
        strOut += "&lt;";
        break;
      case '>':
        strOut += "&gt;";
        break;
      case '"':
        strOut += "&quot;";
        break;
      case '\'':
        strOut += "&apos;";
        break;
      default:
        // XML 1.0 holds no control characters but tab, line feed and carriage return.
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          strOut += static_cast<char>(c);
        }
    }
    ++i;
  }
  return strOut;
}

std::string DrawRacksSvg(const CLoadedMethod& method, std::optional<int> markedVial) {
  const CRackLayout layout(method.m_record);
  std::optional<CVialPlace> marked;
  if (markedVial && *markedVial > 0 && method.m_record.m_bStandards == 0) {
    marked = layout.Locate(*markedVial);
  }

  int nWidth = kGap;
  int nHeight = 0;
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    const int nColumns = ColumnsFor(layout.GetCapacity(r));
    const int nRows = (layout.GetCapacity(r) + nColumns - 1) / nColumns;
    nWidth += nColumns * kCell + 2 * kPadding + kGap;
    nHeight = std::max(nHeight, kRackHeading + nRows * kCell + kPadding);
  }
  nWidth = std::max(nWidth, 640);
  const int nTotalHeight = kTitleHeight + nHeight + kGap + 30;

  std::string strSvg;
  strSvg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  strSvg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(nWidth) + "\" height=\"" +
            Number(nTotalHeight) + "\" viewBox=\"0 0 " + Number(nWidth) + " " + Number(nTotalHeight) +
            "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  strSvg += "  <title>" + XmlEscape("Racks of method " + method.m_strName) + "</title>\n";
  strSvg += "  <rect x=\"0\" y=\"0\" width=\"" + Number(nWidth) + "\" height=\"" + Number(nTotalHeight) +
            "\" fill=\"#ffffff\"/>\n";
  std::string strTitle = method.m_strName + ": " + Number(layout.GetTotal()) + " vials in 4 racks";
  if (!method.m_record.m_strDescription.IsEmpty()) {
    strTitle += " (" + method.m_record.m_strDescription.Str() + ")";
  }
  strSvg += "  <text x=\"" + Number(kGap) + "\" y=\"30\" font-size=\"20\" font-weight=\"bold\">" + XmlEscape(strTitle) +
            "</text>\n";
  std::string strLegend =
      "In each circle: the vial number, and below it the sampler position (the module sends POS= with the position "
      "less 1).";
  if (method.m_record.m_bStandards != 0) {
    strLegend = "This method names standard positions (STD=1 to 10): its vials are not taken from these racks.";
  }
  if (marked) {
    strLegend += " Marked: vial " + Number(marked->m_nInjected) + ", rack " + Number(marked->m_nRack) +
                 ", sampler position " + Number(marked->m_nPosition) + " (TRAY=" + Number(marked->m_nTray) +
                 ", POS=" + (marked->m_nPosValue != 0 ? Number(marked->m_nPosValue) : std::string()) + ").";
  }
  strSvg += "  <text x=\"" + Number(kGap) + "\" y=\"54\" font-size=\"12\" fill=\"#374151\">" + XmlEscape(strLegend) +
            "</text>\n";

  int nLeft = kGap;
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    const int nCapacity = layout.GetCapacity(r);
    const int nColumns = ColumnsFor(nCapacity);
    const int nRows = (nCapacity + nColumns - 1) / nColumns;
    const int nRackWidth = nColumns * kCell + 2 * kPadding;
    const int nRackHeight = kRackHeading + nRows * kCell + kPadding;
    const int nTop = kTitleHeight;
    strSvg += "  <g id=\"rack-" + Number(r) + "\">\n";
    strSvg += "    <rect x=\"" + Number(nLeft) + "\" y=\"" + Number(nTop) + "\" width=\"" + Number(nRackWidth) +
              "\" height=\"" + Number(nRackHeight) +
              "\" rx=\"10\" fill=\"#f3f4f6\" stroke=\"#6b7280\" stroke-width=\"1.5\"/>\n";
    strSvg += "    <text x=\"" + Number(nLeft + kPadding) + "\" y=\"" + Number(nTop + 20) +
              "\" font-size=\"14\" font-weight=\"bold\">Rack " + Number(r) + ": type " + Number(layout.GetRackType(r)) +
              ", " + Number(nCapacity) + " positions (TRAY=" + Number(nCapacity) + ")</text>\n";
    strSvg += "    <text x=\"" + Number(nLeft + kPadding) + "\" y=\"" + Number(nTop + 36) +
              "\" font-size=\"11\" fill=\"#374151\">vials " + Number(layout.GetFirstVial(r)) + "–" +
              Number(layout.GetLastVial(r)) + ", sampler positions " + Number(layout.GetFirstPosition(r)) + "–" +
              Number(layout.GetLastPosition(r)) + "</text>\n";
    for (int nPlace = 1; nPlace <= nCapacity; ++nPlace) {
      const int nVial = layout.GetFirstVial(r) + nPlace - 1;
      const int nPosition = layout.ToPosition(nVial, r);
      const int nRow = (nPlace - 1) / nColumns;
      const int nColumn = (nPlace - 1) % nColumns;
      const int nX = nLeft + kPadding + nColumn * kCell + kCell / 2;
      const int nY = nTop + kRackHeading + nRow * kCell + kCell / 2;
      const bool bMarked = marked && marked->m_nInjected == nVial;
      strSvg += "    <g class=\"vial\" id=\"vial-" + Number(nVial) + "\">";
      strSvg += "<title>vial " + Number(nVial) + ", rack " + Number(r) + " place " + Number(nPlace) +
                ", sampler position " + Number(nPosition) +
                " (POS=" + (nPosition > 1 ? Number(nPosition - 1) : std::string()) + ")</title>";
      strSvg += "<circle cx=\"" + Number(nX) + "\" cy=\"" + Number(nY) + "\" r=\"" + Number(kRadius) + "\" fill=\"" +
                (bMarked ? "#f59e0b" : "#dbeafe") + "\" stroke=\"" + (bMarked ? "#92400e" : "#1e40af") +
                "\" stroke-width=\"" + (bMarked ? "3" : "1") + "\"/>";
      strSvg += "<text x=\"" + Number(nX) + "\" y=\"" + Number(nY + 1) +
                "\" font-size=\"13\" font-weight=\"bold\" text-anchor=\"middle\">" + Number(nVial) + "</text>";
      strSvg += "<text x=\"" + Number(nX) + "\" y=\"" + Number(nY + 12) +
                "\" font-size=\"8\" text-anchor=\"middle\" fill=\"#374151\">p" + Number(nPosition) + "</text>";
      strSvg += "</g>\n";
    }
    strSvg += "  </g>\n";
    nLeft += nRackWidth + kGap;
  }
  strSvg += "</svg>\n";
  return strSvg;
}
