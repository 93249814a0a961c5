// Hosts call the device classes through their vtables: each class's virtual operations must sit
// in their places, right after those of the class they derive from, and no more of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VirtualSlot.h"
#include "inletframework/InletDevices.h"

namespace {

// Slots in the order of the places, starting at place 1.
using SlotList = std::vector<std::size_t>;

// The comma fold runs from left to right, so the list keeps the order of the arguments. A
// non-virtual function is entered as the largest std::size_t, which matches no expected slot, so
// it fails at its own place instead of shortening the list.
template <class... TMembers>
SlotList Slots(TMembers... pfnMembers) {
  SlotList slots;
  (slots.push_back(VirtualSlot(pfnMembers).value_or(static_cast<std::size_t>(-1))), ...);
  return slots;
}

// Place n lies in slot first + n - 1, and the class has exactly as many places as are listed.
template <class TClass, class TBase>
void ExpectPlaces(const SlotList& slots) {
  // Both ends are measured with a probe class whose added virtual function takes the next free
  // slot. If TBase ended at slot 39, three places would have to be 40, 41 and 42, and the probe on
  // TClass would land in 43. No object is made, so abstract classes work too.
  const std::size_t nFirst = FirstSlotAfter<TBase>();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i], nFirst + i) << "place " << i + 1;
  }
  // Catches an operation missing from the list, even one added at the very end, where the loop
  // sees nothing wrong.
  EXPECT_EQ(FirstSlotAfter<TClass>(), nFirst + slots.size()) << "the class has other virtual operations";
}

TEST(VirtualTableOrderTest, AutoSamplerHasItsTwentySixPlacesAfterThoseOfCWnd) {
  using C = CAutoSampler;
  // The casts pick one overload each and must match its parameters exactly, so a changed signature
  // stops the build. Slots follow declaration order: a virtual function inserted in the middle
  // moves all that come after it.
  ExpectPlaces<C, CWnd>(
      Slots(&C::InitialiseComms, &C::Initialise, &C::GenericOp, &C::ReadStatus,
            static_cast<int (C::*)(const CString&, CString)>(&C::LoadMethod),
            static_cast<int (C::*)(const CString&)>(&C::LoadMethod), static_cast<int (C::*)()>(&C::StartMethod),
            static_cast<int (C::*)(const CString&)>(&C::StartMethod),
            static_cast<int (C::*)(const CString&, const CString&, float)>(&C::StartMethod),
            static_cast<int (C::*)(const CString&, const C::StartMethodParams&)>(&C::StartMethod), &C::StopMethod,
            &C::SwitchWash, &C::ResetInjector, &C::CloseDownComms,
            static_cast<int (C::*)(CGenericExpRecord*, const CString&, CString&, eRunType)>(&C::WriteExpRecord),
            static_cast<int (C::*)(CGenericExpRecord*, const CString&)>(&C::WriteExpRecord), &C::WriteInjectionVolume,
            &C::Inject, &C::InitialiseRawDataManager, &C::Injecting, &C::WaitingToInject, &C::MethodRunning,
            &C::PostRunning, &C::NotReady, &C::Error, &C::RunMessage));
}

TEST(VirtualTableOrderTest, PumpHasItsTwentyThreePlacesAfterThoseOfCWnd) {
  using C = CPump;
  // The four-argument WriteExpRecord takes its third parameter by value here, but by reference in
  // the autosampler and detector, so the casts cannot be copied between them.
  ExpectPlaces<C, CWnd>(
      Slots(&C::InitialiseComms, &C::Initialise, &C::GenericOp, &C::ReadStatus, &C::SetFlow,
            static_cast<int (C::*)(const CString&, CString)>(&C::LoadMethod),
            static_cast<int (C::*)(const CString&)>(&C::LoadMethod), &C::StartMethod, &C::StopMethod,
            &C::SetComposition, &C::SendRemoteStart, &C::CloseDownComms, &C::GetPressure,
            static_cast<int (C::*)(CGenericExpRecord*, const CString&, CString, eRunType)>(&C::WriteExpRecord),
            static_cast<int (C::*)(CGenericExpRecord*, const CString&)>(&C::WriteExpRecord),
            &C::InitialiseRawDataManager, &C::FormatSolventMonitorUpdate, &C::SwitchPump, &C::SetPressureLimits,
            &C::Equilibrate, &C::NotReady, &C::Error, &C::PumpStopOnExit));
}

// The detector's places, as seen through any detector class: the UV and diode-array bases
// override some of them and must add none.
template <class C>
SlotList DetectorSlots() {
  // An override keeps the slot of the function it overrides, so the same list holds for each
  // detector class. A class that overrides one overload of LoadMethod or WriteExpRecord must bring
  // in the other with a using declaration; otherwise it is hidden and its cast does not compile.
  return Slots(&C::InitialiseComms, &C::Initialise, &C::GenericOp, &C::ReadStatus, &C::SetWavelength,
               static_cast<int (C::*)(const CString&, CString)>(&C::LoadMethod),
               static_cast<int (C::*)(const CString&)>(&C::LoadMethod), &C::StartMethod, &C::StopMethod, &C::EndRun,
               &C::FinishMethod, &C::Balance, &C::CloseDownComms, &C::InitialiseRawDataManager,
               &C::PreStartDataAcquisition, &C::InitialiseNewDataAcquisition, &C::ReadData, &C::EndDataAcquisition,
               &C::ResetDataAcquisition, &C::TerminateDataAcquisition, &C::ReadBufferReady,
               static_cast<int (C::*)(CGenericExpRecord*, const CString&, CString&, eRunType)>(&C::WriteExpRecord),
               static_cast<int (C::*)(CGenericExpRecord*, const CString&)>(&C::WriteExpRecord), &C::AutoZero,
               &C::SwitchLamp, &C::SetDataRate, &C::NotReady, &C::Error);
}

TEST(VirtualTableOrderTest, DetectorHasItsTwentyEightPlacesAfterThoseOfCWnd) {
  // For CDetector itself, this pins the layout that the two derived classes are then held to.
  ExpectPlaces<CDetector, CWnd>(DetectorSlots<CDetector>());
}

TEST(VirtualTableOrderTest, DiodeArrayDetectorKeepsTheDetectorsPlacesAndAddsNone) {
  // The base given is CWnd, not CDetector, because the list starts with the detector's own first
  // place. Measured from CDetector, each expected slot would be 28 too high.
  ExpectPlaces<CPDADetector, CWnd>(DetectorSlots<CPDADetector>());
}

TEST(VirtualTableOrderTest, UVDetectorKeepsTheDetectorsPlacesAndAddsNone) {
  // A virtual function added to CUVDetector would leave the 28 slots in place but push the probe
  // one further, failing the final count.
  ExpectPlaces<CUVDetector, CWnd>(DetectorSlots<CUVDetector>());
}

TEST(VirtualTableOrderTest, OvenHasItsSixteenPlacesAfterThoseOfCWnd) {
  using C = COven;
  // No name is overloaded here, so the members need no casts; a second overload of one would make
  // its plain address ambiguous.
  ExpectPlaces<C, CWnd>(Slots(&C::InitialiseComms, &C::Initialise, &C::GenericOp, &C::ReadStatus, &C::SetTemperature,
                              &C::LoadMethod, &C::StartMethod, &C::StopMethod, &C::SwitchOven, &C::CloseDownComms,
                              &C::WriteExpRecord, &C::GetTemperature, &C::SelectColumn, &C::TemperatureReady,
                              &C::NotReady, &C::Error));
}

TEST(VirtualTableOrderTest, GCSystemHasItsSeventeenPlacesAfterThoseOfCWnd) {
  using C = CGCSystem;
  // Places belong to a class, not to a name: CloseDownComms is tenth here and in the oven, but
  // twelfth in the pump and fourteenth in the autosampler.
  ExpectPlaces<C, CWnd>(Slots(&C::InitialiseComms, &C::Initialise, &C::GenericOp, &C::ReadStatus, &C::LoadMethod,
                              &C::StartMethod, &C::StopMethod, &C::SetOvenTemperature, &C::SetCarrierGasFlow,
                              &C::CloseDownComms, &C::PrepareForInjection, &C::WriteExpRecord, &C::GetOvenTemperature,
                              &C::SetInletTemperature, &C::MethodRunning, &C::NotReady, &C::Error));
}

TEST(VirtualTableOrderTest, CommsDialogsAndTheStatusRecordAddNoVirtualOperation) {
  // Equal first free slots mean that nothing was added. Overrides do not count, as they reuse the
  // base's slots.
  EXPECT_EQ(FirstSlotAfter<CBaseCommsDialog>(), FirstSlotAfter<CDialog>());
  EXPECT_EQ(FirstSlotAfter<CDummyCommsDialog>(), FirstSlotAfter<CDialog>());
  EXPECT_EQ(FirstSlotAfter<CInletSystemStatus>(), FirstSlotAfter<CObject>());
}

TEST(VirtualTableOrderTest, TheNonVirtualSettersStayOutOfTheTables) {
  // An empty result means a direct call, chosen by the static type. Making one of these setters
  // virtual would take a slot and upset the places above.
  EXPECT_FALSE(VirtualSlot(&CAutoSampler::SetUserInterfaceWindow).has_value());
  EXPECT_FALSE(VirtualSlot(&CPump::SetUserInterfaceWindow).has_value());
  EXPECT_FALSE(VirtualSlot(&CDetector::SetUserInterfaceWindow).has_value());
  EXPECT_FALSE(VirtualSlot(&CDetector::SetDetectorNumber).has_value());
  EXPECT_FALSE(VirtualSlot(&CPDADetector::SetUserInterfaceWindow).has_value());
  EXPECT_FALSE(VirtualSlot(&CUVDetector::SetUserInterfaceWindow).has_value());
  EXPECT_FALSE(VirtualSlot(&CGCSystem::SetUserInterfaceWindow).has_value());
}

}  // namespace
