// The vtable slot that a pointer to a virtual member function names, as the Itanium C++ ABI
// (GCC and Clang on Linux) encodes it: hosts call the device classes through these slots, so a
// test can pin each operation's place. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// The slot index, or nothing when the pointer names a non-virtual function.
template <class TMemberFunction>
std::optional<std::size_t> VirtualSlot(TMemberFunction pfnMember) {
  struct CRepresentation {
    std::uintptr_t nPointer;
    std::ptrdiff_t nAdjustment;
  };
  static_assert(sizeof(TMemberFunction) == sizeof(CRepresentation), "a two-word member function pointer");
  CRepresentation representation{};
  std::memcpy(&representation, &pfnMember, sizeof representation);
#if defined(__arm__) || defined(__aarch64__)
  // The ARM variant keeps the virtual flag in the adjustment and the plain offset in the pointer.
  if ((representation.nAdjustment & 1) == 0) {
    return std::nullopt;
  }
  return representation.nPointer / sizeof(void*);
#else
  // Elsewhere the pointer holds one plus the slot's byte offset in the vtable.
  if ((representation.nPointer & 1U) == 0) {
    return std::nullopt;
  }
  return (representation.nPointer - 1) / sizeof(void*);
#endif
}

// The first slot after all of TBase's: that of a virtual function a class derived from TBase adds.
template <class TBase>
std::size_t FirstSlotAfter() {
  struct CProbe : TBase {
    virtual void Probe() {}
  };
  return *VirtualSlot(&CProbe::Probe);
}
