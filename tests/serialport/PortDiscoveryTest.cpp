/*
 * Tests the search for a device's by-id links and the listing of serial ports. The search runs on
 * a temporary folder of symlinks with a pseudo-terminal as the device, so it needs no hardware and
 * exact results can be expected. The listing reads the real machine, so only properties that hold
 * for whatever ports it has are checked.
 */
#include "platform/serialport/PortDiscovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "serialport/PtyPeer.h"
#include "support/ScopedTempDir.h"

namespace {

std::vector<std::string> Strings(const std::vector<CString>& list) {
  std::vector<std::string> strings;
  for (const CString& str : list) {
    strings.push_back(str.GetString());
  }
  return strings;
}

TEST(PortDiscoveryTest, FindsTheLinksThatLeadToTheDevice) {
  // Stays open for the whole test, since the slave path the links resolve to exists only while the
  // pseudo-terminal does.
  CPtyPeer peer;
  ScopedTempDir folder("trevora-by-id");
  const std::string strById = folder.FilePath("by-id");
  std::filesystem::create_directories(strById);
  std::filesystem::create_symlink(peer.SlavePath(), strById + "/usb-Talvane_TX-500_A1-if00-port0");
  // udev writes relative links.
  std::filesystem::create_symlink(std::filesystem::relative(peer.SlavePath(), strById),
                                  strById + "/usb-FTDI_FT232R_B2-if00-port0");
  // A link to another device, and below it one whose target is never created: neither may show up
  // in the result or stop the search.
  std::filesystem::create_symlink("/dev/null", strById + "/usb-Other-if00");
  std::filesystem::create_symlink(folder.FilePath("gone"), strById + "/usb-Unplugged-if00");

  // In order of path, not of creation: the FTDI link was made second but comes first.
  const std::vector<std::string> expected = {strById + "/usb-FTDI_FT232R_B2-if00-port0",
                                             strById + "/usb-Talvane_TX-500_A1-if00-port0"};
  EXPECT_EQ(Strings(FindByIdLinks(peer.SlavePath().c_str(), strById.c_str())), expected);
  // A device named by one of its links is the same device.
  EXPECT_EQ(Strings(FindByIdLinks(expected[1].c_str(), strById.c_str())), expected);
  EXPECT_TRUE(FindByIdLinks(peer.SlavePath().c_str(), folder.FilePath("missing").c_str()).empty());
  // The dangling link names this very path, yet a device that does not exist has no links.
  EXPECT_TRUE(FindByIdLinks(folder.FilePath("gone").c_str(), strById.c_str()).empty());
}

TEST(PortDiscoveryTest, ListsWhatTheSystemHas) {
  // Starts non-empty so that a successful call has to clear it.
  CString strError = "untouched";
  const std::vector<CSerialPortInfo> ports = EnumerateSerialPorts(&strError);
  EXPECT_TRUE(strError.IsEmpty()) << strError.GetString();
  // With no ports on the machine the loop checks nothing and the test still passes.
  for (const CSerialPortInfo& port : ports) {
    EXPECT_EQ(port.m_strDevice.Find("/dev/"), 0) << port.m_strDevice.GetString();
    const std::string strTransport = port.m_strTransport.GetString();
    EXPECT_TRUE(strTransport == "usb" || strTransport == "native" || strTransport == "bluetooth") << strTransport;
    // A port that is not on USB has -1 as its vendor id.
    if (strTransport != "usb") {
      EXPECT_EQ(port.m_nUsbVendorId, -1);
    }
  }
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const CSerialPortInfo& a, const CSerialPortInfo& b) {
    return a.m_strDevice < b.m_strDevice;
  }));
}

}  // namespace
