/*
 * Answers rack questions for a method through CRackLayout; the search for a vial's rack also notes
 * capacity changes for the injection sequence.
 */
#include "autosampler/RackGeometry.h"

#include "autosampler/RackLayout.h"

namespace {
constexpr int kRackCount = CRackLayout::kRacks;
// The type a rack number outside 1 to 4 is taken to be.
constexpr int kTypeOfNoRack = 1;
}  // namespace

int RackCapacity(CTalvaneTX500Method method, int nRack) {
  const int nType = nRack >= 1 && nRack <= kRackCount ? method.m_nRackType[nRack - 1] : kTypeOfNoRack;
  return CRackLayout::CapacityOfType(nType);
}

int FindRackForVial(CTalvaneTX500Method method, int nVial) {
  int nSum = 0;
  for (int nRack = 1; nRack <= kRackCount; ++nRack) {
    const int nCapacity = RackCapacity(method, nRack);
    if (nCapacity != s_nRackCapacity[nRack - 1]) {
      // Once stored, the difference is not seen again, so the flag alone carries it until the tray
      // is acknowledged.
      s_nRackCapacity[nRack - 1] = nCapacity;
      s_bRacksChanged = 1;
    }
    nSum += nCapacity;
    if (nVial <= nSum) {
      return nRack;
    }
  }
  return 1;
}

// With rack types 1 and 2 first, vial 30 in rack 2 gives 30 - 24 + 40 = 46.
int VialToRackPosition(CTalvaneTX500Method method, int nVial, int nRack) {
  return CRackLayout(method).ToPosition(nVial, nRack);
}
