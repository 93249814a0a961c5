// The detector bases: the defaults that all three detector classes share, what they forward to
// a derived detector, what the UV and diode-array bases change, and the two user-interface
// handles of the specialised detectors.

#include <gtest/gtest.h>

#include <type_traits>

#include "InletTestDevices.h"

namespace {

// The fixture holds no state. Each TYPED_TEST below is instantiated once for each listed class, so
// a class that answers differently from the others fails under its own type.
template <class TDevice>
class DetectorKindTest : public testing::Test {};

using DetectorKinds = testing::Types<CTestDetector, CTestUVDetector, CTestPDADetector>;
TYPED_TEST_SUITE(DetectorKindTest, DetectorKinds);

// The calls go through CDetector&, so name lookup sees the base's overloads even where a derived
// class declares one of the same name, while virtual dispatch still reaches any override.
TYPED_TEST(DetectorKindTest, TheSharedDefaultsAnswerTheirConstants) {
  TypeParam device;
  CDetector& base = device;
  EXPECT_EQ(base.GenericOp(0, 0), 1);
  EXPECT_EQ(base.GenericOp(77, -1), 1);
  EXPECT_EQ(base.Balance(), 0);
  EXPECT_EQ(base.ReadBufferReady(), 0);
  EXPECT_EQ(base.PreStartDataAcquisition(), 1);
  EXPECT_EQ(base.ReadData(), 1);
  EXPECT_EQ(base.EndDataAcquisition(), 1);
  CGenericExpRecord record;
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 0);
  CString strThird("third");
  EXPECT_EQ(base.WriteExpRecord(&record, "text", strThird, eSampleRun), 0);
  // An answer of 0 goes with an untouched record: neither form may have left text in it.
  EXPECT_STREQ(record.GetText(), "");
  // This call returns nothing to compare. It checks only that the default accepts a null pointer
  // and comes back.
  base.InitialiseRawDataManager(nullptr);
}

TYPED_TEST(DetectorKindTest, LoadMethodWithTwoNamesAnswersWhatTheOneNameFormAnswers) {
  TypeParam device;
  CDetector& base = device;
  // Both answers are tried because a base that returned a fixed 1 would pass the second round and
  // fail the first.
  for (const int nResult : {0, 1}) {
    device.m_nLoadResult = nResult;
    // Emptying the list each round makes the size of 1 below mean exactly one forwarded call per
    // LoadMethod.
    device.m_loads.clear();
    EXPECT_EQ(base.LoadMethod("UV 254", CString("ignored")), nResult);
    // This has to be an ASSERT, since the next line indexes element 0.
    ASSERT_EQ(device.m_loads.size(), 1U);
    EXPECT_EQ(device.m_loads[0].strFirst, "UV 254");
  }
}

TYPED_TEST(DetectorKindTest, FinishMethodAnswersWhatTheRunEndAnswers) {
  TypeParam device;
  CDetector& base = device;
  for (const int nResult : {0, 1}) {
    device.m_nEndRunResult = nResult;
    // The counter restarts each round, so the expected 1 shows that FinishMethod ends the run once
    // and not twice.
    device.m_nEndRunCalls = 0;
    EXPECT_EQ(base.FinishMethod(), nResult);
    EXPECT_EQ(device.m_nEndRunCalls, 1);
  }
}

TYPED_TEST(DetectorKindTest, WriteExpRecordWithFourArgumentsAnswersWhatTheTwoArgumentFormAnswers) {
  // The recording wrapper sits on top of each detector class, so the test sees what the
  // four-argument form passes on while the class under test stays the same.
  TWriteRecordingDetector<TypeParam> device;
  CDetector& base = device;
  CGenericExpRecord record;
  CString strThird("kept");
  for (const int nResult : {1, 0}) {
    device.m_nWriteResult = nResult;
    device.m_writes.clear();
    EXPECT_EQ(base.WriteExpRecord(&record, "Run 3", strThird, eQualityControlRun), nResult);
    ASSERT_EQ(device.m_writes.size(), 1U);
    // Comparing addresses shows that the caller's own record is passed on. A copy would lose
    // whatever a derived detector writes into it.
    EXPECT_EQ(device.m_writes[0].pRecord, &record);
    EXPECT_EQ(device.m_writes[0].strFirst, "Run 3");
  }
  // The third string and the run type do not show up in the recorded call, and the string must
  // also come back unchanged after both rounds.
  EXPECT_STREQ(strThird, "kept");
}

TYPED_TEST(DetectorKindTest, ANewDetectorHoldsZerosAndKeepsItsNumber) {
  TypeParam device;
  EXPECT_EQ(device.ReservedMember(), 0);
  EXPECT_EQ(device.DetectorNumber(), 0);
  EXPECT_EQ(device.DetectorUserInterfaceWindow(), nullptr);
  // The cast picks CDetector's own declaration of the setter, whatever the derived class declares.
  static_cast<CDetector&>(device).SetDetectorNumber(2);
  EXPECT_EQ(device.DetectorNumber(), 2);
  // The reserved member is read again after the number is set, so a setter that wrote to the wrong
  // member would be noticed.
  EXPECT_EQ(device.ReservedMember(), 0);
}

TEST(CDetectorTest, TheDetectorBaseLeavesCommunicationsToTheDetector) {
  // Everything else of CTestDetector's is needed too; these three show CDetector supplies none.
  struct CWithoutComms : TTestDetectorPures<CDetector> {};
  // The two assertions work as a pair: the class is abstract without the three overrides and
  // concrete with them, so what is still pure lies among those three.
  static_assert(std::is_abstract_v<CWithoutComms>);
  struct CWithComms : TTestDetectorPures<CDetector> {
    int InitialiseComms() override { return 1; }
    int Initialise() override { return 1; }
    int CloseDownComms() override { return 1; }
  };
  static_assert(!std::is_abstract_v<CWithComms>);
  CTestDetector detector;
  // Starting a new acquisition is the odd one out: its answer is 0, where reset and terminate
  // answer 1.
  EXPECT_EQ(detector.InitialiseNewDataAcquisition("a", "b"), 0);
  EXPECT_EQ(detector.ResetDataAcquisition(), 1);
  EXPECT_EQ(detector.TerminateDataAcquisition(), 1);
}

TEST(CUVDetectorTest, SuppliesCommunicationsAndKeepsEveryAcquisitionDefault) {
  // The same helper that stays abstract over CDetector is concrete here with no further override,
  // which proves the UV base fills the gap.
  static_assert(!std::is_abstract_v<TTestDetectorPures<CUVDetector>>);
  CTestUVDetector detector;
  CDetector& base = detector;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.PreStartDataAcquisition(), 1);
  EXPECT_EQ(base.ReadData(), 1);
  EXPECT_EQ(base.EndDataAcquisition(), 1);
  EXPECT_EQ(base.ResetDataAcquisition(), 1);
  EXPECT_EQ(base.TerminateDataAcquisition(), 1);
  EXPECT_EQ(base.InitialiseNewDataAcquisition("a", "b"), 0);
}

// Each of the diode array's three acquisition operations without a default, left out in turn.
struct CPdaWithoutNewAcquisition : TTestDetectorPures<CPDADetector> {
  int ResetDataAcquisition() override { return 1; }
  int TerminateDataAcquisition() override { return 1; }
};
struct CPdaWithoutReset : TTestDetectorPures<CPDADetector> {
  int InitialiseNewDataAcquisition(const CString&, const CString&) override { return 1; }
  int TerminateDataAcquisition() override { return 1; }
};
struct CPdaWithoutTerminate : TTestDetectorPures<CPDADetector> {
  int InitialiseNewDataAcquisition(const CString&, const CString&) override { return 1; }
  int ResetDataAcquisition() override { return 1; }
};
// These checks run at compile time. If the diode-array base gained a default for the function a
// struct leaves out, that struct would become concrete and the build would stop here.
static_assert(std::is_abstract_v<CPdaWithoutNewAcquisition>, "a diode array sets up its own acquisition");
static_assert(std::is_abstract_v<CPdaWithoutReset>, "a diode array resets its own acquisition");
static_assert(std::is_abstract_v<CPdaWithoutTerminate>, "a diode array terminates its own acquisition");
static_assert(!std::is_abstract_v<CTestPDADetector>);

TEST(CPDADetectorTest, SuppliesCommunicationsAndLeavesTheAcquisitionSetUpToTheDetector) {
  CTestPDADetector detector;
  CDetector& base = detector;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.EndDataAcquisition(), 1) << "the one acquisition end that keeps the detector default";
}

// CTestDetector is not in this second list, because the test below needs a second handle, read
// through OwnUserInterfaceWindow.
template <class TDevice>
class SpecialisedDetectorTest : public testing::Test {};

using SpecialisedDetectors = testing::Types<CTestUVDetector, CTestPDADetector>;
TYPED_TEST_SUITE(SpecialisedDetectorTest, SpecialisedDetectors);

// The setter is not dispatched virtually: a call through CDetector& stores into the detector's
// handle, and a call on the specialised type stores into its own. After 0x100 and then 0x200 both
// values exist side by side. Making the setter virtual would send the first call to the derived
// handle and break the expectations that follow it.
TYPED_TEST(SpecialisedDetectorTest, TheHandleSetDependsOnTheStaticTypeOfTheCall) {
  TypeParam device;
  EXPECT_EQ(device.OwnUserInterfaceWindow(), nullptr);
  EXPECT_EQ(device.DetectorUserInterfaceWindow(), nullptr);

  static_cast<CDetector&>(device).SetUserInterfaceWindow(TestHandle(0x100));
  EXPECT_EQ(device.DetectorUserInterfaceWindow(), TestHandle(0x100));
  EXPECT_EQ(device.OwnUserInterfaceWindow(), nullptr) << "the specialised detector's own handle stays";

  device.SetUserInterfaceWindow(TestHandle(0x200));
  EXPECT_EQ(device.OwnUserInterfaceWindow(), TestHandle(0x200));
  EXPECT_EQ(device.DetectorUserInterfaceWindow(), TestHandle(0x100)) << "the detector's handle stays";
}

}  // namespace
