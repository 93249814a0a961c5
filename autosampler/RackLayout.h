// The four racks of a TX-500 method as a host shows them: the capacity of each rack type, which
// vials each rack holds, and the rack and sampler position a vial goes out as. The module's own
// injection sequence computes its positions with these same functions, so that what a host
// shows is what reaches the sampler. A plain value; any thread.
#pragma once

#include <array>
#include <cstddef>

#include "inletframework/TrevoraExport.h"

class CTalvaneTX500Method;

// Where one vial goes.
struct CVialPlace {
  int m_nVial = 0;      // the vial as asked
  int m_nInjected = 0;  // the vial the module injects: above the racks' total it takes total - 1
  int m_nRack = 1;      // 1 to 4 (a vial beyond all racks counts as rack 1)
  int m_nPlace = 0;     // from 1, within the rack
  int m_nPosition = 0;  // the sampler position, (rack - 1) * capacity of the rack + place
  int m_nPosValue = 0;  // the number "POS=" carries: PosArgument(position) (0 goes out as "POS=" alone)
  int m_nTray = 0;      // the number "TRAY=" carries: the rack's capacity
};

class TREVORA_API CRackLayout {
 public:
  static constexpr int kRacks = 4;

  explicit CRackLayout(const CTalvaneTX500Method& method);
  explicit CRackLayout(const std::array<int, kRacks>& rackTypes);

  // 0 -> 21, 1 -> 24, 2 -> 40, 3 -> 60, 4 -> 90; any other type -> 21.
  static int CapacityOfType(int nRackType);

  // A rack's type and capacity, and below its vials and positions: nRack from 1 to 4; any other
  // number throws std::out_of_range.
  int GetRackType(int nRack) const { return m_types[Index(nRack)]; }
  int GetCapacity(int nRack) const { return m_capacities[Index(nRack)]; }
  int GetTotal() const { return m_nTotal; }
  // The first and last vial of a rack (vials are numbered through the racks in order, from 1).
  int GetFirstVial(int nRack) const;
  int GetLastVial(int nRack) const;
  // The sampler positions of a rack's first and last vial.
  int GetFirstPosition(int nRack) const {
    const int nCapacity = GetCapacity(nRack);
    return (nRack - 1) * nCapacity + 1;
  }
  int GetLastPosition(int nRack) const {
    const int nCapacity = GetCapacity(nRack);
    return nRack * nCapacity;
  }

  // The rack of a vial: the first whose last vial is at least the vial; 1 beyond all four
  // (and for 0 and below).
  int FindRack(int nVial) const;
  // The vial's sampler position within the rack given; rack 1 or a number outside 2 to 4 gives
  // the vial unchanged. A vial near the ends of int wraps round as 32-bit arithmetic does.
  int ToPosition(int nVial, int nRack) const;
  // The number "POS=" carries for a sampler position: the position less one, held at INT_MIN
  // for the one position (that of vial INT_MIN, which rack 1 takes as it is) with no int below
  // it. The injection sequence sends exactly this.
  static int PosArgument(int nPosition);
  // Everything about a vial that a rack injection sends: clamped first, as the module does.
  CVialPlace Locate(int nVial) const;
  // True when a rack holds the vial as asked: 1 to the total.
  bool HoldsVial(int nVial) const { return nVial >= 1 && nVial <= m_nTotal; }

 private:
  static std::size_t Index(int nRack) {
    if (nRack < 1 || nRack > kRacks) {
      ThrowNoSuchRack(nRack);
    }
    return static_cast<std::size_t>(nRack - 1);
  }
  [[noreturn]] static void ThrowNoSuchRack(int nRack);

  std::array<int, kRacks> m_types{};
  std::array<int, kRacks> m_capacities{};
  int m_nTotal = 0;
};
