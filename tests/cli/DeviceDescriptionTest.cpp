// The line that opens the exchange: what a device name is (the simulated sampler's terminal, a
// by-id name and the device behind it, a device and its by-id name, a pseudo-terminal, a network
// address) and the line settings as a person reads them.

#include "cli/DeviceDescription.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "host/SamplerHost.h"

namespace {

class DeviceDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "trevora-by-id-XXXXXX").string();
    ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
    m_folder = strTemplate;
    // A stable name for /dev/null, as udev makes them for adapters.
    std::filesystem::create_symlink("/dev/null", m_folder / "usb-FTDI_FT232R_A10K1234-if00-port0");
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string Folder() const { return m_folder.string(); }
  std::string Describe(const std::string& strDevice, bool bSimulator = false) const {
    return DescribeDevice(strDevice, bSimulator, Folder().c_str());
  }

  std::filesystem::path m_folder;
};

TEST_F(DeviceDescriptionTest, SaysWhatTheNameIs) {
  const std::string strLink = Folder() + "/usb-FTDI_FT232R_A10K1234-if00-port0";
  EXPECT_EQ(Describe("/dev/pts/3", true), "the built-in simulated sampler's pseudo-terminal");
  EXPECT_EQ(Describe("/dev/null"), strLink);  // a device with a stable name
  EXPECT_EQ(Describe(strLink), "the by-id name of /dev/null");
  EXPECT_EQ(Describe(Folder() + "/usb-gone-if00-port0"), "a by-id name");  // the adapter is unplugged
  EXPECT_EQ(Describe("/dev/pts/7"), "a pseudo-terminal");
  EXPECT_EQ(Describe("tcp://sampler.lab:4001"), "a network address, raw TCP");
  EXPECT_EQ(Describe("RFC2217://[::1]:2217"), "a network address, RFC 2217");
  EXPECT_EQ(Describe("/dev/ttyS0"), "");  // nothing more than its path
}

TEST_F(DeviceDescriptionTest, TheHeaderNamesTheDeviceWhereItCameFromAndTheLine) {
  CSamplerLocation location;
  location.m_eSource = ESamplerSource::Option;
  location.m_strDevice = "/dev/null";
  CSamplerLine line;
  line.m_strDevice = "/dev/null";
  line.m_ulBaudRate = 19200;
  line.m_nDataBits = 7;
  line.m_chParity = 'E';
  line.m_nStopBits = 2;
  line.m_ulTimeoutMs = 1500;
  EXPECT_EQ(SamplerHeaderLine(location, line, Folder().c_str()),
            "sampler on /dev/null (" + Folder() + "/usb-FTDI_FT232R_A10K1234-if00-port0), from --port: 19200 baud 7E2, "
            "time-out 1500 ms");
  location.m_eSource = ESamplerSource::Simulator;
  line.m_strDevice = location.m_strDevice = "/dev/pts/9";
  line.m_ulBaudRate = 9600;
  line.m_nDataBits = 8;
  line.m_chParity = 'N';
  line.m_nStopBits = 1;
  line.m_ulTimeoutMs = 4000;
  EXPECT_EQ(SamplerHeaderLine(location, line, Folder().c_str()),
            "sampler on /dev/pts/9 (the built-in simulated sampler's pseudo-terminal): 9600 baud 8N1, time-out 4 s");
  location.m_eSource = ESamplerSource::Registry;
  location.m_strRegistryPath = "/home/ann/.config/trevora/registry.toml";
  line.m_strDevice = location.m_strDevice = "tcp://10.0.0.5:4001";
  EXPECT_EQ(SamplerHeaderLine(location, line, Folder().c_str()),
            "sampler on tcp://10.0.0.5:4001 (a network address, raw TCP), from Port under [Inlets.InletKernel.Trevora] "
            "in /home/ann/.config/trevora/registry.toml: the line settings are the device server's, time-out 4 s");
}

}  // namespace
