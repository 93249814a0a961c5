// The settings a host makes for its own run: a device that comes before the registry's Port,
// and the monitor that sees every line the port writes and receives.
#include "platform/serialport/SerialSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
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

  SetSerialTrafficMonitor(SerialTrafficMonitor());
  ASSERT_TRUE(port.WriteString("HOME\r"));
  EXPECT_EQ(events.size(), 3U) << "a removed monitor sees nothing";
}

}  // namespace
