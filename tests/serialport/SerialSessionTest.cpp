// The settings a host makes for its own run: a device that comes before the registry's Port,
// and the monitor that sees every line the port writes and receives.
#include "platform/serialport/SerialSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serialport/CSerialComms.h"
#include "serialport/PtyPeer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

class SerialSessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSessionPort(kKey, "");
    SetSerialTrafficMonitor(SerialTrafficMonitor());
  }

  ScopedTempDir m_folder{"trevora-session"};
  std::string m_strRegistry = m_folder.FilePath("registry.toml");
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strRegistry};
};

TEST_F(SerialSessionTest, SessionPortComesBeforeTheFileAndIsNeverStored) {
  CPtyPeer fileDevice;
  CPtyPeer sessionDevice;
  const std::string strFile = "[Inlets.InletKernel.Trevora]\nPort = \"" + fileDevice.SlavePath() + "\"\nDataBits = 7\n";
  std::ofstream(m_strRegistry) << strFile;

  SetSessionPort(kKey, sessionDevice.SlavePath().c_str());
  EXPECT_EQ(std::string(GetSessionPort(kKey)), sessionDevice.SlavePath());
  EXPECT_TRUE(GetSessionPort("Other\\Key").IsEmpty());
  CSerialComms port(kKey, 0);
  EXPECT_EQ(std::string(port.GetPortName()), sessionDevice.SlavePath());
  ASSERT_TRUE(port.OpenSerialPort()) << port.GetLastFailure().GetString();
  EXPECT_EQ(port.GetDataBits(), 7) << "the rest of the settings still come from the file";
  ASSERT_TRUE(port.WriteString("HOME\r"));
  EXPECT_EQ(sessionDevice.Receive(5, 2000), "HOME\r");
  EXPECT_EQ(fileDevice.Receive(1, 100), "");
  ASSERT_TRUE(port.WriteToRegistry());
  std::ifstream file(m_strRegistry);
  const std::string strNow((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(strNow.find(fileDevice.SlavePath()), std::string::npos) << strNow;
  EXPECT_EQ(strNow.find(sessionDevice.SlavePath()), std::string::npos) << strNow;

  ASSERT_TRUE(port.CloseSerialPort());
  SetSessionPort(kKey, "");
  ASSERT_TRUE(port.OpenSerialPort()) << port.GetLastFailure().GetString();
  EXPECT_EQ(std::string(port.GetPortName()), fileDevice.SlavePath());
}

TEST_F(SerialSessionTest, MonitorSeesWhatIsWrittenAndReceived) {
  CPtyPeer device;
  std::ofstream(m_strRegistry) << "[Inlets.InletKernel.Trevora]\nPort = \"" << device.SlavePath() << "\"\n";
  std::vector<CSerialTrafficEvent> events;
  SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) { events.push_back(event); });

  CSerialComms port(kKey, 0);
  port.SetTimeout(300);
  ASSERT_TRUE(port.OpenSerialPort()) << port.GetLastFailure().GetString();
  ASSERT_TRUE(port.WriteString("POS=12\r", 4));
  ASSERT_TRUE(device.Send("OK:\r"));
  EXPECT_EQ(std::string(port.WaitForIncomingString()), "OK:");
  EXPECT_TRUE(port.WaitForIncomingString().IsEmpty());

  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].eKind, ESerialTraffic::Written);
  EXPECT_EQ(std::string(events[0].strText), "POS=");
  EXPECT_EQ(std::string(events[0].strDevice), device.SlavePath());
  EXPECT_EQ(events[1].eKind, ESerialTraffic::Received);
  EXPECT_EQ(std::string(events[1].strText), "OK:");
  EXPECT_EQ(events[2].eKind, ESerialTraffic::TimedOut);
  // Each carries the time it happened: the time-out a whole wait after the answer.
  EXPECT_LE(events[0].time, events[1].time);
  EXPECT_GE(events[2].time - events[1].time, std::chrono::milliseconds(250));

  SetSerialTrafficMonitor(SerialTrafficMonitor());
  ASSERT_TRUE(port.WriteString("HOME\r"));
  EXPECT_EQ(events.size(), 3U) << "a removed monitor sees nothing";
}

// Under a hold, each event reaches the monitor while the hold's owner goes on (on another thread,
// in order, with the time it was made), and the hold's end waits until the monitor has had them.
TEST_F(SerialSessionTest, HeldEventsReachTheMonitorAtOnceAndTheHoldsEndWaitsForThem) {
  std::mutex mutex;
  std::vector<CSerialTrafficEvent> events;
  std::promise<std::thread::id> firstSeen;
  std::atomic<bool> bRelease{false};
  SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) {
    bool bFirst = false;
    {
      std::lock_guard lock(mutex);
      events.push_back(event);
      bFirst = events.size() == 1;
    }
    if (bFirst) {
      firstSeen.set_value(std::this_thread::get_id());
    } else {
      // A slow monitor: the owner's calls do not wait for it, only the hold's end does.
      while (!bRelease.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const auto tMade = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  {
    CSerialTrafficHold hold;
    ReportSerialTraffic(ESerialTraffic::Written, "dev", "HOME\r", tMade);
    std::future<std::thread::id> seen = firstSeen.get_future();
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "held until the hold ends";
    EXPECT_NE(seen.get(), std::this_thread::get_id());
    ReportSerialTraffic(ESerialTraffic::TimedOut, "dev", "");
    ReportSerialTraffic(ESerialTraffic::Received, "dev", "OK:");
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      bRelease = true;
    });
    hold.Flush();
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(events.size(), 3U) << "Flush returned before the monitor had every event";
    }
    release.join();
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].eKind, ESerialTraffic::Written);
  EXPECT_EQ(events[0].time, tMade);
  EXPECT_EQ(events[1].eKind, ESerialTraffic::TimedOut);
  EXPECT_EQ(events[2].eKind, ESerialTraffic::Received);
  EXPECT_EQ(std::string(events[2].strText), "OK:");
  EXPECT_LE(events[1].time, events[2].time);
}

// A monitor that uses the port itself under a hold of its own (as the link's exchange makes):
// its own events come to it too, after its call, and nobody waits for anybody for ever.
TEST_F(SerialSessionTest, AMonitorThatUsesThePortUnderAHoldGetsItsOwnEvents) {
  std::mutex mutex;
  std::vector<std::string> seen;
  SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) {
    {
      std::lock_guard lock(mutex);
      seen.emplace_back(event.strText.GetString());
    }
    if (std::string(event.strText) == "HOME\r") {
      CSerialTrafficHold inner;
      ReportSerialTraffic(ESerialTraffic::Written, "dev", "PUMP OFF\r");
      std::lock_guard lock(mutex);
      EXPECT_EQ(seen.size(), 1U) << "the monitor's own event reached it inside its own hold";
    }
  });
  {
    CSerialTrafficHold hold;
    ReportSerialTraffic(ESerialTraffic::Written, "dev", "HOME\r");
    ReportSerialTraffic(ESerialTraffic::Received, "dev", "OK:");
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"HOME\r", "PUMP OFF\r", "OK:"}));
}

// A monitor that waits for another thread's call under a hold (a script that hands work to a
// thread of its own from its callback): that call's events are given on its own thread when the
// delivery thread is busy, so its hold's end does not wait for the monitor that waits for it.
TEST_F(SerialSessionTest, AMonitorThatWaitsForAnotherThreadsHeldCallDoesNotDeadlock) {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<int> nBlocked{0};
  SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) {
    {
      std::lock_guard lock(mutex);
      seen.emplace_back(event.strText.GetString());
    }
    if (std::string(event.strText) != "HOME\r") {
      return;
    }
    std::future<void> other = std::async(std::launch::async, [] {
      CSerialTrafficHold hold;
      ReportSerialTraffic(ESerialTraffic::Written, "dev", "RINSE\r");
    });
    if (other.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ++nBlocked;
    }
  });
  {
    CSerialTrafficHold hold;
    ReportSerialTraffic(ESerialTraffic::Written, "dev", "HOME\r");
    ReportSerialTraffic(ESerialTraffic::Received, "dev", "OK:");
  }
  EXPECT_EQ(nBlocked.load(), 0) << "the other thread's hold waited for the monitor that waited for it";
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"HOME\r", "RINSE\r", "OK:"}));
}

}  // namespace
