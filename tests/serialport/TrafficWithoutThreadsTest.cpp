// A host at its limit of threads (a pids cgroup, RLIMIT_NPROC) with a traffic monitor installed:
// the session's delivery thread cannot be made, and the port's calls must still work and give
// the monitor every event, on the caller's thread at the hold's end. This program takes over
// pthread_create, so that a test can refuse new threads as such a process does.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/SerialSession.h"
#include "serialport/PtyPeer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {
std::atomic<bool> g_bRefuseThreads{false};
}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* pThread,
                                                                     const pthread_attr_t* pAttributes,
                                                                     void* (*pStart)(void*), void* pArgument) noexcept {
  if (g_bRefuseThreads.load()) {
    return EAGAIN;
  }
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto s_create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return s_create(pThread, pAttributes, pStart, pArgument);
}

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

struct CSeenEvent {
  ESerialTraffic eKind;
  std::string strText;
  std::thread::id thread;
};

TEST(TrafficWithoutThreadsTest, HeldEventsReachTheMonitorAtTheHoldsEndWhenNoThreadCanBeMade) {
  ScopedTempDir folder("trevora-nothreads");
  const std::string strRegistry = folder.FilePath("registry.toml");
  ScopedEnv registry("TREVORA_REGISTRY", strRegistry);
  CPtyPeer device;
  std::ofstream(strRegistry) << "[Inlets.InletKernel.Trevora]\nPort = \"" << device.SlavePath() << "\"\n";
  std::vector<CSeenEvent> events;
  SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) {
    events.push_back({event.eKind, std::string(event.strText), std::this_thread::get_id()});
  });
  CSerialComms port(kKey, 0);
  port.SetTimeout(300);
  ASSERT_TRUE(port.OpenSerialPort()) << port.GetLastFailure().GetString();

  // The test's own check that the take-over works.
  g_bRefuseThreads = true;
  EXPECT_THROW(std::thread([] {}).join(), std::system_error);
  {
    CSerialTrafficHold hold;
    ASSERT_TRUE(port.WriteString("POS=12\r", 4));
    ASSERT_TRUE(device.Send("OK:\r"));
    EXPECT_EQ(std::string(port.WaitForIncomingString()), "OK:");
    EXPECT_TRUE(events.empty()) << "no delivery thread: the events wait for the hold's end";
  }
  g_bRefuseThreads = false;
  EXPECT_EQ(device.Receive(4, 1000), "POS=");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].eKind, ESerialTraffic::Written);
  EXPECT_EQ(events[0].strText, "POS=");
  EXPECT_EQ(events[1].eKind, ESerialTraffic::Received);
  EXPECT_EQ(events[1].strText, "OK:");
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());

  // Once threads can be had again, the delivery thread is made and the next hold works as ever.
  events.clear();
  {
    CSerialTrafficHold hold;
    ASSERT_TRUE(port.WriteString("HOME\r"));
  }
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].strText, "HOME\r");
  SetSerialTrafficMonitor(SerialTrafficMonitor());
}

}  // namespace
