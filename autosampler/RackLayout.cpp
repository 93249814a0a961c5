#include "autosampler/RackLayout.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "platform/methodrecord/CTalvaneTX500Method.h"

namespace {
std::array<int, CRackLayout::kRacks> TypesOf(const CTalvaneTX500Method& method) {
  return {method.m_nRackType[0], method.m_nRackType[1], method.m_nRackType[2], method.m_nRackType[3]};
}
}  // namespace

CRackLayout::CRackLayout(const CTalvaneTX500Method& method) : CRackLayout(TypesOf(method)) {}

CRackLayout::CRackLayout(const std::array<int, kRacks>& rackTypes) : m_types(rackTypes) {
  for (std::size_t i = 0; i < m_types.size(); ++i) {
    m_capacities[i] = CapacityOfType(m_types[i]);
    m_nTotal += m_capacities[i];
  }
}

int CRackLayout::CapacityOfType(int nRackType) {
  switch (nRackType) {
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

void CRackLayout::ThrowNoSuchRack(int nRack) {
  throw std::out_of_range("rack " + std::to_string(nRack) + ": a method's racks are numbered 1 to 4");
}

int CRackLayout::GetFirstVial(int nRack) const {
  Index(nRack);
  int nFirst = 1;
  for (int r = 1; r < nRack; ++r) {
    nFirst += GetCapacity(r);
  }
  return nFirst;
}

int CRackLayout::GetLastVial(int nRack) const { return GetFirstVial(nRack) + GetCapacity(nRack) - 1; }

int CRackLayout::FindRack(int nVial) const {
  int nSum = 0;
  for (int r = 1; r <= kRacks; ++r) {
    nSum += GetCapacity(r);
    if (nVial <= nSum) {
      return r;
    }
  }
  return 1;
}

int CRackLayout::ToPosition(int nVial, int nRack) const {
  if (nRack < 2 || nRack > kRacks) {
    return nVial;
  }
  // The place within the rack, plus (rack - 1) times the capacity of that rack, in 64 bits: a
  // vial near the ends of int, asked for in a rack that does not hold it, wraps round as 32-bit
  // arithmetic does instead of being undefined.
  const long long nPosition = static_cast<long long>(nVial) - (GetFirstVial(nRack) - 1) +
                              static_cast<long long>(nRack - 1) * GetCapacity(nRack);
  return static_cast<int>(static_cast<unsigned>(nPosition));
}

int CRackLayout::PosArgument(int nPosition) { return nPosition == INT_MIN ? INT_MIN : nPosition - 1; }

CVialPlace CRackLayout::Locate(int nVial) const {
  CVialPlace place;
  place.m_nVial = nVial;
  place.m_nInjected = nVial > m_nTotal ? m_nTotal - 1 : nVial;
  place.m_nRack = FindRack(place.m_nInjected);
  place.m_nPlace = place.m_nInjected - (GetFirstVial(place.m_nRack) - 1);
  place.m_nPosition = ToPosition(place.m_nInjected, place.m_nRack);
  place.m_nPosValue = PosArgument(place.m_nPosition);
  place.m_nTray = GetCapacity(place.m_nRack);
  return place;
}
