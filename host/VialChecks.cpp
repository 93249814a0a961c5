/*
 * Turns a user's vial text into a number, refuses numbers the method cannot take, and words where
 * a vial ends up. ParseVialOrThrow knows only the text, so its result still has to go through
 * CheckVialForMethod, which needs the loaded method. DescribeVial does not call that check: it
 * reports the vial that would really be used, even where that differs from the one asked for.
 * Nothing is kept between calls.
 */
#include "host/VialChecks.h"

#include <algorithm>

#include "host/HostError.h"
#include "autosampler/RackLayout.h"
#include "host/TextFormat.h"

int ParseVialOrThrow(const std::string& strVial, const std::string& strWhere) {
  int nVial = 0;
  // The parse fills nVial before the sign test reads it: "4x" fails the first part, "-5" parses
  // and fails the second.
  if (!ParseInteger(strVial, nVial) || nVial < 0) {
    throw CHostError(EHostError::Usage,
                    strWhere + "the vial " + QuotedArgument(ReadableLine(strVial)) + " is not a whole number of 0 or more",
                    "vials are numbered from 1 through the racks; 0 injects without visiting a vial");
  }
  return nVial;
}

void CheckVialForMethod(int nVial, const CLoadedMethod& method, const std::string& strWhere) {
  const CTalvaneTX500Method& record = method.m_record;
  // Vial 0 visits no rack, so it passes for every method before a layout is worked out.
  if (nVial == 0) {
    return;
  }
  // Built ahead of the tests because the refusal of a negative vial already names the rack total.
  const CRackLayout layout(record);
  if (nVial < 0) {
    // The module would send a position below the racks ("POS=-6" for vial -5).
    const std::string strHeld = record.m_bStandards != 0
                                    ? "names standard positions 1 to 10"
                                    : "holds vials 1 to " + std::to_string(layout.GetTotal());
    throw CHostError(EHostError::Usage,
                    strWhere + "vial " + std::to_string(nVial) + " is not a vial: method " + method.m_strName + " " +
                        strHeld + ", and 0 injects without visiting a vial",
                    "`trevora rack " + ShellWord(method.m_strName) + "` shows which vials each rack holds");
  }
  // A method with standards is held to the fixed limit of 10 and leaves here, so the rack total
  // plays no part: 10 passes, 11 is refused.
  if (record.m_bStandards != 0) {
    if (nVial > kStandardPositions) {
      throw CHostError(EHostError::Usage,
                      strWhere + "vial " + std::to_string(nVial) + " is not a standard position: method " +
                          method.m_strName + " names standard positions 1 to 10 (the module would send STD=10)",
                      "`trevora method show " + ShellWord(method.m_strName) + "` shows the method");
    }
    return;
  }
  // The total itself is still a vial: with 180 places, 180 passes and 181 is refused, the message
  // naming 179.
  if (nVial > layout.GetTotal()) {
    throw CHostError(EHostError::Usage,
                    strWhere + "vial " + std::to_string(nVial) + " lies beyond the racks of method " +
                        method.m_strName + ", which hold vials 1 to " + std::to_string(layout.GetTotal()) +
                        " (the module would inject vial " + std::to_string(layout.GetTotal() - 1) + " instead)",
                    "`trevora rack " + ShellWord(method.m_strName) + "` shows which vials each rack holds");
  }
}

std::string DescribeVial(int nVial, const CLoadedMethod& method) {
  const CTalvaneTX500Method& record = method.m_record;
  if (nVial == 0) {
    return std::string("no vial: ") + (record.m_bRinse != 0 ? "RINSE" : "HOME") + " and the start pulse";
  }
  if (record.m_bStandards != 0) {
    // Capped as in the refusal above: vial 12 reads as standard position 10 (STD=10).
    const int nStandard = std::min(nVial, kStandardPositions);
    return "standard position " + std::to_string(nStandard) + " (STD=" + std::to_string(nStandard) + ")";
  }
  const CRackLayout layout(record);
  const CVialPlace place = layout.Locate(nVial);
  std::string strText;
  // When the layout puts another vial in place of the one asked for, the text opens with it, and
  // the rack and place that follow belong to that same result.
  if (place.m_nInjected != nVial) {
    strText = "vial " + std::to_string(place.m_nInjected) + " instead, ";
  }
  // A POS value of 0 is written as nothing after "POS=", not as the digit 0.
  strText += "rack " + std::to_string(place.m_nRack) + " (type " + std::to_string(layout.GetRackType(place.m_nRack)) +
             ", " + std::to_string(place.m_nTray) + " positions), place " + std::to_string(place.m_nPlace) +
             ": sampler position " + std::to_string(place.m_nPosition) + " (TRAY=" + std::to_string(place.m_nTray) +
             ", POS=" + (place.m_nPosValue != 0 ? std::to_string(place.m_nPosValue) : std::string()) + ")";
  return strText;
}
