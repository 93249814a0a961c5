// A host that destroys a control object's hidden window before the object: the object's
// destructor still releases its registration, the last release closes the port, and the same
// port opens again at once for a new object, whose command reaches the simulated sampler.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "autosampler/CTrevoraAutoSampler.h"
#include "support/SamplerOnPty.h"

namespace {

constexpr DWORD kShortTimeoutMs = 300;

enum class EDestroy { ByTheObject, ByHandle };

struct CLifetimeCase {
  const char* pszName;
  EDestroy how;
  int nObjects;  // the first object's window goes first; the others keep theirs
};

void PrintTo(const CLifetimeCase& c, std::ostream* os) { *os << c.pszName; }

class RegistryLifetimeTest : public ::testing::TestWithParam<CLifetimeCase> {
 protected:
  void TearDown() override { ResetLinkRegistry(); }

  // A new control object on the simulator's port sends HOME, and the sampler hears it.
  void ExpectAFreshObjectDrivesTheSampler() {
    m_sampler.Sampler().ClearTranscript();
    CTrevoraAutoSampler fresh;
    ASSERT_NE(ReregisterCommsObject(), nullptr);
    ReregisterCommsObject()->SetTimeout(kShortTimeoutMs);
    ASSERT_EQ(fresh.InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
    EXPECT_EQ(fresh.StopMethod(), 1);
    EXPECT_EQ(m_sampler.Sampler().GetReceivedLines(), std::vector<std::string>{"HOME"});
    EXPECT_TRUE(m_sampler.Messages().empty()) << "no fault shown to the user";
  }

  CSamplerOnPty m_sampler;
};

TEST_P(RegistryLifetimeTest, TheRegistrationGoesWithTheObjectAndThePortOpensAgainAtOnce) {
  const CLifetimeCase& c = GetParam();
  ASSERT_TRUE(m_sampler.Sampler().IsRunning());
  std::vector<std::unique_ptr<CTrevoraAutoSampler>> objects;
  for (int i = 0; i < c.nObjects; ++i) {
    objects.push_back(std::make_unique<CTrevoraAutoSampler>());
  }
  ReregisterCommsObject()->SetTimeout(kShortTimeoutMs);
  ASSERT_EQ(objects.front()->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  ASSERT_EQ(g_nCommsUsers, c.nObjects);

  const HWND hWnd = objects.front()->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(hWnd));
  if (c.how == EDestroy::ByTheObject) {
    ASSERT_TRUE(objects.front()->DestroyWindow());
  } else {
    ASSERT_TRUE(::DestroyWindow(hWnd));
  }
  ASSERT_FALSE(IsWindow(hWnd));
  objects.erase(objects.begin());
  EXPECT_EQ(g_nCommsUsers, c.nObjects - 1);
  EXPECT_EQ(g_CommsWindows.Find(hWnd), nullptr) << "the destroyed window's registration is gone";

  if (!objects.empty()) {
    // The others still hold the link, and its port stays open for them.
    EXPECT_NE(ReregisterCommsObject(), nullptr);
    m_sampler.Sampler().ClearTranscript();
    EXPECT_EQ(objects.front()->StopMethod(), 1);
    EXPECT_EQ(m_sampler.Sampler().GetReceivedLines(), std::vector<std::string>{"HOME"});
    objects.clear();
  }
  EXPECT_EQ(g_nCommsUsers, 0);
  EXPECT_EQ(ReregisterCommsObject(), nullptr) << "the last release deletes the link, which closes the port";
  ExpectAFreshObjectDrivesTheSampler();
}

INSTANTIATE_TEST_SUITE_P(Hosts, RegistryLifetimeTest,
                         ::testing::Values(CLifetimeCase{"TheObjectDestroysItsWindow", EDestroy::ByTheObject, 1},
                                           CLifetimeCase{"TheHostDestroysTheHandle", EDestroy::ByHandle, 1},
                                           CLifetimeCase{"OneOfTwoObjectsLosesItsWindow", EDestroy::ByHandle, 2}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

}  // namespace
