// The control object: its hidden window, the shared link and port state, the status queries,
// DoEvents, and what it does when the registry replaces the link under it.

#include <gtest/gtest.h>

#include "AutoSamplerTestSupport.h"
#include "inletframework/CInletSystemStatus.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/mfc/ModuleState.h"
#include "seriallink/CommsState.h"

namespace {

// The style words, extended style and class style are compared whole, so a single extra or lost
// bit fails the test.
TEST_F(AutoSamplerOnSimTest, TheHiddenWindowIsMadeAsTheHostExpects) {
  const HWND hWnd = m_pSampler->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(hWnd));
  char szText[64];
  GetClassName(hWnd, szText, sizeof szText);
  EXPECT_STREQ(szText, "Trevora WINDOW CLASS");
  GetWindowText(hWnd, szText, sizeof szText);
  EXPECT_STREQ(szText, "Trevora WINDOW CLASS");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hWnd, GWL_STYLE)), 0x00CA0000U);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hWnd, GWL_EXSTYLE)), 0x98U);
  EXPECT_FALSE(IsWindowVisible(hWnd));
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(hWnd, &rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 100);
  // GetWindowRect gives screen edges, so the size is a difference: a left edge of 100 and a width
  // of 100 put the right edge at 200, and a height of 30 puts the bottom at 130.
  EXPECT_EQ(rect.right - rect.left, 100);
  EXPECT_EQ(rect.bottom - rect.top, 30);
  EXPECT_EQ(GetWindowInstance(hWnd), AfxGetModuleState()->m_hCurrentInstanceHandle);
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, "Trevora WINDOW CLASS", &wc));
  EXPECT_EQ(wc.style, 0x4043U);
  EXPECT_EQ(wc.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(wc.hCursor, nullptr);
  EXPECT_EQ(wc.hIcon, nullptr);
}

TEST_F(AutoSamplerOnSimTest, TheModuleJoinedTheHostAsAnExtensionModule) {
  EXPECT_TRUE(AfxIsExtensionModuleRegistered("trevora"));
}

// The port belongs to the shared link, not to a control object. Whichever object closes it closes
// it for both, and whichever opens it again serves both. Opening an open port and closing a closed
// one both answer 1, so neither result tells whether the call changed anything.
TEST_F(AutoSamplerOnSimTest, TwoControlObjectsShareOneLinkAndOnePort) {
  CTrevoraAutoSampler second;
  CString strReply;
  EXPECT_EQ(ReregisterCommsObject()->GetCommsStatus(), 1);
  EXPECT_EQ(second.InitialiseComms(), 1) << "already open: nothing to do";
  EXPECT_EQ(second.CloseDownComms(), 1);
  EXPECT_EQ(ReregisterCommsObject()->GetCommsStatus(), 0) << "closed for both";
  EXPECT_EQ(m_pSampler->StopMethod(), 0) << "nothing reached the sampler";
  // A line sent by mistake needs time to cross to the simulator, and without this pause the empty
  // transcript would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Sent().empty()) << "the port is closed for the first object too";
  EXPECT_EQ(m_pSampler->CloseDownComms(), 1) << "already closed";
  EXPECT_EQ(second.InitialiseComms(), 1);
  EXPECT_EQ(m_pSampler->StopMethod(), 1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"HOME"});
}

// The started method has four racks of 21 positions, so its start publishes 0 to 84. The
// constructor then publishes 1 to 10000, and the expected list holds both in that order. A host
// therefore loses a method's narrower range whenever another control object is made.
TEST_F(AutoSamplerOnSimTest, ConstructingAControlObjectPublishesTheWholeRangeAgain) {
  std::vector<std::pair<int, int>> ranges;
  VialRangeHandler previous = SetVialRangeHandler([&](int a, int b) { ranges.emplace_back(a, b); });
  Method("m", CMethodFileSettings());
  m_pSampler->StartMethod("m", 0, 0.0F);
  { CTrevoraAutoSampler another; }
  // The handler holds a reference to the local list, so it has to be taken out before the test
  // returns.
  SetVialRangeHandler(previous);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 84}, {1, 10000}}));
}

TEST_F(AutoSamplerOnSimTest, TheTrivialOperationsAnswerTheirConstants) {
  CInletSystemStatus status;
  // A flow set beforehand makes the status differ from a fresh one, so a ReadStatus that cleared
  // or refilled it would fail the comparison with the copy.
  status.GetFlow() = 1.5F;
  const CInletSystemStatus before(status);
  EXPECT_EQ(m_pSampler->ReadStatus(status), 1);
  EXPECT_TRUE(status == before);
  CString strText("kept");
  EXPECT_EQ(m_pSampler->NotReady(strText), 0);
  EXPECT_EQ(m_pSampler->Error(strText), 0);
  EXPECT_STREQ(strText, "kept");
  EXPECT_EQ(m_pSampler->Injecting(), 0);
  EXPECT_EQ(m_pSampler->MethodRunning(), 0);
  EXPECT_EQ(m_pSampler->PostRunning(), 0);
  EXPECT_EQ(m_pSampler->Initialise(), 1);
  EXPECT_EQ(m_pSampler->GenericOp(7U, -3L), 1);
  EXPECT_EQ(m_pSampler->ResetInjector(), 0);
  EXPECT_EQ(m_pSampler->Inject(), 1);
  EXPECT_EQ(m_pSampler->WaitingToInject(), 1);
  EXPECT_TRUE(m_pSampler->RunMessage().IsEmpty());
  // RunMessage hands out a reference to the stored text: what is assigned through it is what the
  // next call returns.
  m_pSampler->RunMessage() = "running";
  EXPECT_STREQ(m_pSampler->RunMessage(), "running");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AutoSamplerOnSimTest, LoadMethodRecordsTheDefaultVialOnlyWhenTheFileReads) {
  CMethodFileSettings settings;
  // The value 17 differs from the load-time default vial of 1, so finding it afterwards shows that
  // the load stored it.
  settings.nDefaultVial = 17;
  Method("load", settings);
  EXPECT_EQ(m_pSampler->LoadMethod(CString("load")), 1);
  EXPECT_EQ(s_nDefaultVial, 17);
  EXPECT_EQ(m_pSampler->LoadMethod(CString("absent")), 0);
  EXPECT_EQ(s_nDefaultVial, 17);
  EXPECT_EQ(m_pSampler->LoadMethod(CString("load"), CString("ignored")), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Sent().empty()) << "loading sends nothing";
}

// A method file that is there but does not read loads nothing: LoadMethod answers 0 and the
// default vial of the method loaded before stays. Loading never touches the rest of the rack
// state or the vial range: only an injection does.
struct CUnreadableMethod {
  const char* pszName;
  const char* pszText;  // the file's text; nullptr: a folder of the file's name
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const CUnreadableMethod& c, std::ostream* os) { *os << c.pszName; }

class UnreadableMethodTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CUnreadableMethod> {};

// Every line here is well formed, but no default vial is given. The racks of type 4 would hold 360
// vials, so a load that took them over before failing would show in the rack state.
const char* const kReadableButForDefaultVial =
    "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [4, 4, 4, 4]\nrinse = 0\nstandards = 0\n"
    "rinse_time = 0\ndown_time = 0\ndown_value = 50\n";

// A good method is loaded first, so there is a default vial to lose. Both forms of LoadMethod then
// have to fail on the bad one, and everything a load might have touched is compared with its
// earlier value.
TEST_P(UnreadableMethodTest, LoadsNothingAndKeepsTheDefaultVialOfTheMethodBefore) {
  CMethodFileSettings settings({4, 4, 4, 4});
  settings.nDefaultVial = 17;
  Method("good", settings);
  ASSERT_EQ(m_pSampler->LoadMethod(CString("good")), 1);
  ASSERT_EQ(s_nDefaultVial, 17);
  // The module is given only the name "bad"; the folder and the ".tx500" ending here must match
  // the path it builds, or the case would merely repeat the one of an absent file.
  const std::string strPath = m_sim.MethodsFolder() + "/bad.tx500";
  if (GetParam().pszText == nullptr) {
    std::filesystem::create_directories(strPath);
  } else {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before LoadMethod opens the file. Binary mode keeps the line ends as written.
    std::ofstream(strPath, std::ios::binary) << GetParam().pszText;
  }
  int nFirst = 0;
  int nLast = 0;
  // The range is read here rather than written as constants, so the check holds whatever range was
  // published last.
  GetLastVialRange(&nFirst, &nLast);

  EXPECT_EQ(m_pSampler->LoadMethod(CString("bad")), 0);
  EXPECT_EQ(m_pSampler->LoadMethod(CString("bad"), CString("second")), 0);

  EXPECT_EQ(s_nDefaultVial, 17);
  EXPECT_EQ(s_nTotalVials, 84) << "a load gives no total: the racks of type 4 were never counted";
  // A capacity of 1 is the load-time value and belongs to no rack type, so four of them show that
  // no rack has been looked at yet.
  EXPECT_EQ(std::vector<int>(std::begin(s_nRackCapacity), std::end(s_nRackCapacity)), std::vector<int>(4, 1));
  EXPECT_EQ(s_bRacksChanged, 1);
  EXPECT_EQ(s_nCurrentRack, 1);
  int nFirstAfter = 0;
  int nLastAfter = 0;
  GetLastVialRange(&nFirstAfter, &nLastAfter);
  EXPECT_EQ(std::make_pair(nFirstAfter, nLastAfter), std::make_pair(nFirst, nLast));
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableMethodTest,
                         ::testing::Values(CUnreadableMethod{"Empty", ""},
                                           CUnreadableMethod{"NotToml", "kind = \"TalvaneTX500\"\nversion = \n"},
                                           CUnreadableMethod{"OtherKind", "kind = \"Other\"\nversion = 1\n"},
                                           CUnreadableMethod{"NoDefaultVial", kReadableButForDefaultVial},
                                           CUnreadableMethod{"Folder", nullptr}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// Counts the WM_APP messages that reach the window and passes every message on to the base class,
// so the control behaves as usual while DoEvents is measured.
class CountingSampler : public CTrevoraAutoSampler {
 public:
  int m_nDispatched = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_APP) {
      ++m_nDispatched;
    }
    return CTrevoraAutoSampler::WindowProc(message, wParam, lParam);
  }
};

TEST(DoEventsTest, DispatchesAtMostOneMessageAndNeverWaits) {
  ScopedTempDir folder;
  // Declared after the folder, so it is destroyed first: the variable is given up before the
  // folder it points into.
  ScopedEnv registry("TREVORA_REGISTRY", (folder.GetPath() + "/registry.toml").c_str());
  {
    CountingSampler sampler;
    sampler.DoEvents();  // an empty queue: returns at once
    EXPECT_EQ(sampler.m_nDispatched, 0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(PostMessage(sampler.GetSafeHwnd(), WM_APP, 0, 0));
    }
    sampler.DoEvents();
    EXPECT_EQ(sampler.m_nDispatched, 1);
    EXPECT_EQ(GetQueueLength(), 2);
    sampler.DoEvents();
    sampler.DoEvents();
    // Three messages were posted and the three calls before this one took one each. This fourth
    // call finds the queue empty, so the count stays at 3.
    sampler.DoEvents();
    EXPECT_EQ(sampler.m_nDispatched, 3);
  }
  // The inner block has already destroyed the sampler, so no control object is left using a link
  // when the links are released.
  ReleaseAllLinks();
}

// The same pointer with its port still open shows that the error notice neither replaced the link
// nor closed it.
TEST_F(AutoSamplerOnSimTest, TheControlWindowsDefaultAnswerRefusesTheRebuild) {
  CTalvaneTX500SerialComms* pBefore = ReregisterCommsObject();
  NotifySerialCommsError();
  EXPECT_EQ(ReregisterCommsObject(), pBefore);
  EXPECT_EQ(pBefore->GetCommsStatus(), 1);
}

// The object has to stop using its old pointer before its first command. A new link starts with
// its port closed, so StopMethod answers 0 until InitialiseComms opens it, and the same call then
// sends HOME.
TEST_F(AutoSamplerOnSimTest, AfterDeleteCommsObjectsTheObjectWorksOnTheNewLink) {
  DeleteCommsObjects();  // the borrowed link is gone; the port it had open is closed
  CTalvaneTX500SerialComms* pNew = ReregisterCommsObject();
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(m_pSampler->StopMethod(), 0) << "nothing reached the sampler";
  EXPECT_EQ(m_pSampler->CloseDownComms(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Sent().empty()) << "the new link's port is closed until it is opened";
  // The timeout is set on the new link itself, since whatever was set on the old one went with it.
  pNew->SetTimeout(kShortTimeoutMs);
  ASSERT_EQ(m_pSampler->InitialiseComms(), 1);
  EXPECT_EQ(pNew->GetCommsStatus(), 1);
  EXPECT_EQ(m_pSampler->StopMethod(), 1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"HOME"});
}

TEST(DeadLinkTest, AnObjectThatNeverOpenedThePortTakesTheNewLinkToo) {
  CSamplerOnPty sim;
  {
    s_bCommsChanged = 0;  // as in a process where the port was never opened or closed
    CTrevoraAutoSampler sampler;
    // The link is deleted after the sampler was built, so the sampler has to pick up the new one
    // although the flag cleared above reports no change of the port.
    DeleteCommsObjects();
    ReregisterCommsObject()->SetTimeout(300);
    ASSERT_EQ(sampler.InitialiseComms(), 1);
    EXPECT_EQ(sampler.StopMethod(), 1);
    EXPECT_EQ(sim.Sampler().GetReceivedLines(), std::vector<std::string>{"HOME"});
    NotifySerialCommsError();  // refused by the control window: nothing changes
    EXPECT_EQ(sampler.StopMethod(), 1);
    // One HOME from each of the two StopMethod calls: the refused notice left the link working.
    EXPECT_EQ(sim.Sampler().GetReceivedLines().size(), 2U);
  }
  EXPECT_EQ(ReregisterCommsObject(), nullptr) << "the last release deleted the link";
}

}  // namespace
