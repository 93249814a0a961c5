#include "autosampler/RackGeometry.h"

namespace {
constexpr int kRackCount = 4;
// The type a rack number outside 1 to 4 is taken to be.
constexpr int kTypeOfNoRack = 1;

int CapacityOfType(int nType) {
  switch (nType) {
    case 1:
      return 24;
    case 2:
      return 40;
    case 3:
      return 60;
    case 4:
      return 90;
    default:
      return 21;  // type 0, and every type the sampler does not know
  }
}
}  // namespace

int RackCapacity(CTalvaneTX500Method method, int nRack) {
  const int nType = nRack >= 1 && nRack <= kRackCount ? method.m_nRackType[nRack - 1] : kTypeOfNoRack;
  return CapacityOfType(nType);
}

int FindRackForVial(CTalvaneTX500Method method, int nVial) {
  int nSum = 0;
  for (int nRack = 1; nRack <= kRackCount; ++nRack) {
    const int nCapacity = RackCapacity(method, nRack);
    if (nCapacity != s_nRackCapacity[nRack - 1]) {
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

int VialToRackPosition(CTalvaneTX500Method method, int nVial, int nRack) {
  const long long c1 = RackCapacity(method, 1);
  const long long c2 = RackCapacity(method, 2);
  const long long c3 = RackCapacity(method, 3);
  const long long c4 = RackCapacity(method, 4);
  long long nPosition = nVial;
  switch (nRack) {
    case 2:
      nPosition = nVial - c1 + c2;
      break;
    case 3:
      nPosition = nVial - c1 - c2 + 2 * c3;
      break;
    case 4:
      nPosition = nVial - c1 - c2 - c3 + 3 * c4;
      break;
    default:
      break;
  }
  // A vial near the ends of int, asked for in a rack that does not hold it, wraps round as
  // 32-bit arithmetic does, instead of being undefined.
  return static_cast<int>(static_cast<unsigned>(nPosition));
}
