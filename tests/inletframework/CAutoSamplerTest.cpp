// The autosampler base: what its construction publishes, its defaults, what it forwards to a
// derived sampler, its run message and the injection-parameter block it writes.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "InletTestDevices.h"
#include "ScopedLocale.h"
#include "platform/hostsupport/HostSupport.h"

namespace {

// Collects the vial ranges published while it lives, and puts the host's handler back after.
class CVialRangeRecorder {
 public:
  // Installs the recording handler and keeps the one it replaced. m_ranges is declared before
  // m_previous and so exists before the handler can be called.
  CVialRangeRecorder()
      : m_previous(SetVialRangeHandler([this](int nFirst, int nLast) { m_ranges.emplace_back(nFirst, nLast); })) {}
  // Runs before m_ranges is destroyed, so the handler that holds this is gone while the vector is
  // still valid. Recorders must end in the reverse order of their creation, or an old handler
  // would be put back.
  ~CVialRangeRecorder() { SetVialRangeHandler(m_previous); }
  // The installed handler points to this one object; a copy would record nothing and would restore
  // the handler a second time.
  CVialRangeRecorder(const CVialRangeRecorder&) = delete;
  CVialRangeRecorder& operator=(const CVialRangeRecorder&) = delete;

  std::vector<std::pair<int, int>> m_ranges;

 private:
  VialRangeHandler m_previous;
};

TEST(CAutoSamplerTest, ConstructingPublishesTheWholeVialRangeEachTime) {
  CVialRangeRecorder recorder;
  SetVialRange(0, 84);  // as a started method leaves it
  {
    CTestAutoSampler sampler;
    EXPECT_EQ(sampler.GetSafeHwnd(), nullptr) << "the base creates no window";
  }
  CTestAutoSampler another;
  // The first pair comes from the call above and the other two from the two constructions;
  // destroying the first sampler adds none.
  EXPECT_EQ(recorder.m_ranges, (std::vector<std::pair<int, int>>{{0, 84}, {1, 10000}, {1, 10000}}));
  int nFirst = 0;
  int nLast = 0;
  GetLastVialRange(&nFirst, &nLast);
  EXPECT_EQ(std::make_pair(nFirst, nLast), std::make_pair(1, 10000));
}

TEST(CAutoSamplerTest, TheDefaultsAnswerTheirConstants) {
  CTestAutoSampler sampler;
  // Calls through the base type see the overloads the base declares, even where a derived class
  // hides them with a function of the same name.
  CAutoSampler& base = sampler;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  // Small, negative and largest 32-bit values show that the answer does not depend on the code or
  // the parameter.
  for (const auto& [nCode, lParam] :
       std::vector<std::pair<unsigned int, long>>{{0, 0}, {1, -1}, {0xFFFFFFFF, 123456}}) {
    EXPECT_EQ(base.GenericOp(nCode, lParam), 1) << nCode;
  }
  EXPECT_EQ(base.SwitchWash(eSwitchOn), 0);
  EXPECT_EQ(base.SwitchWash(eSwitchOff), 0);
  EXPECT_EQ(base.ResetInjector(), 0);
  EXPECT_EQ(base.Inject(), 1);
  EXPECT_EQ(base.WaitingToInject(), 1);
  EXPECT_EQ(base.StartMethod("m", "12", 5.0F), 0);
  CGenericExpRecord record;
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 0);
  CString strThird("third");
  EXPECT_EQ(base.WriteExpRecord(&record, "text", strThird, eSampleRun), 0);
  EXPECT_STREQ(record.GetText(), "") << "the defaults write nothing";
  CInletRawDataManager manager;
  base.InitialiseRawDataManager(&manager);
  // The default also accepts a null manager.
  base.InitialiseRawDataManager(nullptr);
}

TEST(CAutoSamplerTest, LoadMethodWithTwoNamesForwardsTheFirstToTheDerivedSampler) {
  CTestAutoSampler sampler;
  CAutoSampler& base = sampler;
  // Both results are tried, since a forwarder that returned a constant would pass with one of
  // them.
  for (const int nResult : {0, 1}) {
    sampler.m_nLoadResult = nResult;
    // Emptied on each pass, so that a size of one means exactly one forwarded call.
    sampler.m_loads.clear();
    EXPECT_EQ(base.LoadMethod("Method A", CString("ignored")), nResult);
    ASSERT_EQ(sampler.m_loads.size(), 1U);
    EXPECT_EQ(sampler.m_loads[0].strFirst, "Method A");
  }
}

TEST(CAutoSamplerTest, StartMethodWithParamsRunsPlaceNineWithTheirTextAndFloat) {
  CForwardTargetAutoSampler sampler;
  CAutoSampler& base = sampler;
  // The text and the float travel in one structure here and must reach the derived sampler as
  // separate arguments, "12" and 5.0.
  CAutoSampler::StartMethodParams params{CString("12"), 5.0F};
  for (const int nResult : {1, 0}) {
    sampler.m_nStartResult = nResult;
    sampler.m_starts.clear();
    EXPECT_EQ(base.StartMethod("Assay", params), nResult);
    ASSERT_EQ(sampler.m_starts.size(), 1U);
    EXPECT_EQ(sampler.m_starts[0].strFirst, "Assay");
    EXPECT_EQ(sampler.m_starts[0].strSecond, "12");
    // An exact comparison is right, as the float is only passed on and 5.0 has an exact binary
    // form.
    EXPECT_EQ(sampler.m_starts[0].fValue, 5.0F);
  }
}

TEST(CAutoSamplerTest, WriteExpRecordWithFourArgumentsForwardsRecordAndText) {
  CForwardTargetAutoSampler sampler;
  CAutoSampler& base = sampler;
  CGenericExpRecord record;
  CString strThird("kept");
  for (const int nResult : {1, 0}) {
    sampler.m_nWriteResult = nResult;
    sampler.m_writes.clear();
    EXPECT_EQ(base.WriteExpRecord(&record, "Run 7", strThird, eBlankRun), nResult);
    ASSERT_EQ(sampler.m_writes.size(), 1U);
    // Compares addresses: the derived sampler must get the caller's record itself.
    EXPECT_EQ(sampler.m_writes[0].pRecord, &record);
    EXPECT_EQ(sampler.m_writes[0].strFirst, "Run 7");
  }
  // The third text is passed by the caller but must come back unchanged.
  EXPECT_STREQ(strThird, "kept");
}

TEST(CAutoSamplerTest, RunMessageHandsOutTheSameStringToReadAndWrite) {
  CTestAutoSampler sampler;
  EXPECT_TRUE(sampler.RunMessage().IsEmpty());
  // Equal addresses show that a reference to one string is returned, which is why the assignment
  // below is visible to the next reader.
  EXPECT_EQ(&sampler.RunMessage(), &sampler.RunMessage());
  sampler.RunMessage() = "Injecting vial 3";
  EXPECT_STREQ(sampler.RunMessage(), "Injecting vial 3");
}

TEST(CAutoSamplerTest, SetUserInterfaceWindowKeepsTheLastHandle) {
  CTestAutoSampler sampler;
  EXPECT_EQ(sampler.UserInterfaceWindow(), nullptr);
  sampler.SetUserInterfaceWindow(TestHandle(0x40));
  sampler.SetUserInterfaceWindow(TestHandle(0x80));
  EXPECT_EQ(sampler.UserInterfaceWindow(), TestHandle(0x80));
}

// --- the injection-parameter block ----------------------------------------------------------

struct CVolumeCase {
  const char* pszName;
  float fVolume;
  // The complete expected line, with two decimals and its newline.
  const char* pszVolumeLine;
};

// The last value shows the rounding: 12345.678 is written as 12345.68.
const CVolumeCase kVolumes[] = {
    {"TwoAndAHalf", 2.5F, "Injection Volume (ul)   -   2.50\n"},
    {"Ten", 10.0F, "Injection Volume (ul)   -   10.00\n"},
    {"Negative", -1.25F, "Injection Volume (ul)   -   -1.25\n"},
    {"Zero", 0.0F, "Injection Volume (ul)   -   0.00\n"},
    {"Large", 12345.678F, "Injection Volume (ul)   -   12345.68\n"},
};

class WriteInjectionVolumeTest : public testing::TestWithParam<CVolumeCase> {
 protected:
  // Shared by both tests, so the same text is demanded whatever the locale.
  void ExpectBlock() {
    CTestAutoSampler sampler;
    CCallRecordingExpRecord record;
    // Has no newline at its end; the first text of the block supplies it.
    record.AppendText("Run header");
    sampler.WriteInjectionVolume(&record, GetParam().fVolume);
    // Checks the separate calls: after the header come a newline, the title with a blank line, and
    // the volume line. For 2.5 the last one ends in "2.50".
    EXPECT_EQ(record.m_calls, (std::vector<std::string>{"Run header", "\n", "Sample Run Injection Parameter\n\n",
                                                        GetParam().pszVolumeLine}));
    EXPECT_EQ(record.GetText().Str(),
              std::string("Run header\nSample Run Injection Parameter\n\n") + GetParam().pszVolumeLine);
  }
};

TEST_P(WriteInjectionVolumeTest, WritesTheBlockInThreeTexts) { ExpectBlock(); }

TEST_P(WriteInjectionVolumeTest, WritesAPointUnderADecimalCommaLocale) {
  CScopedLocale locale(kDecimalCommaLocale);
  if (!locale.IsSet()) {
    GTEST_SKIP() << kMissingLocaleMessage;
  }
  // A locale that exists but uses a point would let the test pass without testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must really use a comma";
  // Formatting of the printf kind follows the locale and would write "2,50" here, where "2.50" is
  // expected.
  ExpectBlock();
}

// Five volumes and two tests give ten runs. The names become part of the test names, so they must
// be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(Volumes, WriteInjectionVolumeTest, testing::ValuesIn(kVolumes),
                         [](const testing::TestParamInfo<CVolumeCase>& caseInfo) {
                           return std::string(caseInfo.param.pszName);
                         });

TEST(CAutoSamplerTest, WriteInjectionVolumeWithoutARecordWritesNothing) {
  CTestAutoSampler sampler;
  // Returning from this call is the whole check, as there is no record to look at.
  sampler.WriteInjectionVolume(nullptr, 10.0F);
  SUCCEED() << "no record, no block, no crash";
}

}  // namespace
