// Every device class has a message map of its own, without entries, chained to its base's; a
// message sent to a device gets the platform's default answer.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "InletTestDevices.h"

namespace {

// Each case pairs a device class's static map function with that of its direct base, and adds a
// callable that makes a device and questions it. One parameterised test walks the static side,
// from the class's map to its base link and its first entry. The other goes through a live object,
// to show that the virtual lookup ends at that same map and that an unhandled message gives 0. The
// dialogs have a plain test, since they add no map to chain.
struct CMapCase {
  const char* pszName;
  const AFX_MSGMAP* (*pfnThisMap)();
  const AFX_MSGMAP* (*pfnBaseMap)();
  // A device of the class: the map its GetMessageMap answers, and its answer to a message.
  std::function<std::pair<const AFX_MSGMAP*, LRESULT>()> device;
};

template <class TDevice>
std::function<std::pair<const AFX_MSGMAP*, LRESULT>()> Device() {
  // The device is made inside the lambda, so building the table at program start creates none.
  return [] {
    TDevice device;
    return std::make_pair(device.MessageMap(), device.WindowProc(WM_USER + 7, 1, 2));
  };
}

// The diode-array and UV detectors chain to CDetector, the others straight to CWnd.
const CMapCase kMaps[] = {
    {"CAutoSampler", &CAutoSampler::GetThisMessageMap, &CWnd::GetThisMessageMap, Device<CTestAutoSampler>()},
    {"CPump", &CPump::GetThisMessageMap, &CWnd::GetThisMessageMap, Device<CTestPump>()},
    {"CDetector", &CDetector::GetThisMessageMap, &CWnd::GetThisMessageMap, Device<CTestDetector>()},
    {"CPDADetector", &CPDADetector::GetThisMessageMap, &CDetector::GetThisMessageMap, Device<CTestPDADetector>()},
    {"CUVDetector", &CUVDetector::GetThisMessageMap, &CDetector::GetThisMessageMap, Device<CTestUVDetector>()},
    {"COven", &COven::GetThisMessageMap, &CWnd::GetThisMessageMap, Device<CTestOven>()},
    {"CGCSystem", &CGCSystem::GetThisMessageMap, &CWnd::GetThisMessageMap, Device<CTestGCSystem>()},
};

class MessageMapChainTest : public testing::TestWithParam<CMapCase> {};

TEST_P(MessageMapChainTest, TheClassesOwnEmptyMapChainsToItsBase) {
  const AFX_MSGMAP* pMap = GetParam().pfnThisMap();
  ASSERT_NE(pMap, nullptr);
  EXPECT_NE(pMap, GetParam().pfnBaseMap()) << "a map of its own";
  EXPECT_EQ(pMap->pfnGetBaseMap, GetParam().pfnBaseMap);
  ASSERT_NE(pMap->lpEntries, nullptr);
  // A null pfn ends a map's entries, so one in first place means an empty map.
  EXPECT_EQ(pMap->lpEntries[0].pfn, nullptr) << "no entries";
}

TEST_P(MessageMapChainTest, ADeviceAnswersWithItsClasssMapAndTheDefaultHandling) {
  const auto [pMap, lResult] = GetParam().device();
  EXPECT_EQ(pMap, GetParam().pfnThisMap());
  EXPECT_EQ(lResult, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceClass, MessageMapChainTest, testing::ValuesIn(kMaps),
                         [](const testing::TestParamInfo<CMapCase>& caseInfo) {
                           return std::string(caseInfo.param.pszName);
                         });

TEST(MessageMapChainTest, TheCommsDialogsKeepCDialogsMap) {
  // An inherited static function has its base's address; a map declared in either dialog would
  // break the equality.
  EXPECT_EQ(&CBaseCommsDialog::GetThisMessageMap, &CDialog::GetThisMessageMap);
  EXPECT_EQ(&CDummyCommsDialog::GetThisMessageMap, &CDialog::GetThisMessageMap);
}

}  // namespace
