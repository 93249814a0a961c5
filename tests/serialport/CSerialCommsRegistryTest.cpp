// The port's settings and the registry file: what it stores, what it reads at open, and the
// reasons it gives when it cannot open. No device is opened here (CSerialCommsLineTest does).
#include "platform/serialport/CSerialComms.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/serialport/SettingsRegistry.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

// Each doubled backslash is one backslash in the string. The port turns this key into a TOML path,
// so it stands for the table [Inlets.InletKernel.Trevora] that the tests write and its messages
// quote.
constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

// Opens up the registry operations that the port keeps for the classes built on it.
class CTestPort : public CSerialComms {
 public:
  using CSerialComms::CSerialComms;
  using CSerialComms::SetupRegistry;
  using CSerialComms::ViewRegistry;
};

class CSerialCommsRegistryTest : public ::testing::Test {
 protected:
  // Replaces the whole file. The stream closes when the function returns, so the text is on disk
  // before a port reads it. An empty text still leaves a file behind, which is a different case
  // from having no file.
  void WriteRegistry(const std::string& strText) {
    std::ofstream file(m_strPath, std::ios::trunc);
    file << strText;
  }

  // Gives the raw text rather than parsed values, so a test can show that a file which does not
  // parse was left byte for byte as it was.
  std::string ReadRegistry() const {
    std::ifstream file(m_strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The order of these three members matters: the path is made from the folder, and the
  // environment variable is set from the path. They are undone in reverse, so the variable is put
  // back before the folder goes.
  ScopedTempDir m_folder{"trevora-port"};
  std::string m_strPath = m_folder.FilePath("registry.toml");
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strPath};
};

TEST_F(CSerialCommsRegistryTest, StartsClosedWithTheBuiltInSettings) {
  // The 0 means that no port number is given, so the device can come only from the registry.
  CSerialComms port(kKey, 0);
  EXPECT_FALSE(port.IsPortOpen());
  EXPECT_EQ(port.GetBaudRate(), 9600U);
  EXPECT_EQ(port.GetNumberOfStopBits(), 0);
  EXPECT_EQ(port.GetDataBits(), 8);
  EXPECT_EQ(port.GetParity(), 'N');
  EXPECT_EQ(port.GetEndOfDataChar(), '\r');
  EXPECT_EQ(std::string(port.GetRegistryKey()), kKey);
  EXPECT_FALSE(std::filesystem::exists(m_strPath)) << "building a port must not touch the registry";
}

TEST_F(CSerialCommsRegistryTest, SettersRefuseWhatTheLineCannotDo) {
  CSerialComms port(kKey, 0);
  EXPECT_TRUE(port.SetBaudRate(115200));
  EXPECT_FALSE(port.SetBaudRate(12345));
  EXPECT_FALSE(port.SetBaudRate(0));
  // A refused value leaves the last accepted one in place: after 12345 and 0 the rate is still
  // 115200.
  EXPECT_EQ(port.GetBaudRate(), 115200U);
  EXPECT_TRUE(port.SetNumberOfStopBits(1));
  EXPECT_FALSE(port.SetNumberOfStopBits(3));
  EXPECT_FALSE(port.SetNumberOfStopBits(-1));
  EXPECT_EQ(port.GetNumberOfStopBits(), 1);
  EXPECT_TRUE(port.SetTimeout(4000));
  EXPECT_EQ(port.GetTimeout(), 4000U);
  EXPECT_TRUE(port.SetEndOfDataChar('\n'));
  EXPECT_EQ(port.GetEndOfDataChar(), '\n');
}

TEST_F(CSerialCommsRegistryTest, WriteToRegistryStoresTheFourSettingsAndKeepsTheUsers) {
  // The text mixes what the port must replace (BaudRate), what it must leave alone although it is
  // in its own table (Port and Parity), and a table that is not its own.
  const std::string strUser =
      "[Inlets.InletKernel.Trevora]\nPort = \"/dev/serial/by-id/usb-X-if00\"\nParity = \"E\"\nBaudRate = 1200\n\n"
      "[Inlets.Other]\nName = \"pump\"\n";
  WriteRegistry(strUser);
  CSerialComms port(kKey, 0);
  port.SetEndOfDataChar(13);
  port.SetTimeout(4000);
  port.SetNumberOfStopBits(0);
  port.SetBaudRate(9600);
  ASSERT_TRUE(port.WriteToRegistry()) << port.GetLastFailure().GetString();
  EXPECT_TRUE(port.GetLastRegistryNotice().IsEmpty());

  const toml::table root = toml::parse_file(m_strPath);
  const auto trevora = root["Inlets"]["InletKernel"]["Trevora"];
  // value() gives an empty optional when a key is missing or has another type, and that compares
  // unequal to the number, so a lost key shows up as a failed check.
  EXPECT_EQ(trevora["BaudRate"].value<int64_t>(), 9600);
  EXPECT_EQ(trevora["StopBits"].value<int64_t>(), 0);
  EXPECT_EQ(trevora["Timeout"].value<int64_t>(), 4000);
  ASSERT_TRUE(trevora["EndOfDataChar"].is_integer()) << "an integer, not a one-character string";
  EXPECT_EQ(trevora["EndOfDataChar"].value<int64_t>(), 13);
  EXPECT_EQ(trevora["Port"].value<std::string>(), "/dev/serial/by-id/usb-X-if00");
  EXPECT_EQ(trevora["Parity"].value<std::string>(), "E");
  EXPECT_EQ(root["Inlets"]["Other"]["Name"].value<std::string>(), "pump");
  // Three keys were there and three are added (StopBits, Timeout, EndOfDataChar), while BaudRate
  // is overwritten in place: 3 + 3 = 6. A seventh key would mean that the port wrote a setting it
  // should leave to the user.
  EXPECT_EQ(trevora.as_table()->size(), 6U);
}

TEST_F(CSerialCommsRegistryTest, WriteToRegistryOverACorruptFileIsRefusedUnlessForced) {
  // The table header has no closing bracket, so the file cannot be parsed, yet it still holds a
  // Port line that a user would not want to lose.
  const std::string strCorrupt = "[Inlets.InletKernel.Trevora\nPort = \"/dev/ttyUSB0\"\n";
  WriteRegistry(strCorrupt);
  CSerialComms port(kKey, 0);
  EXPECT_FALSE(port.WriteToRegistry());
  EXPECT_NE(port.GetLastFailure().Str().find(m_strPath + " does not parse"), std::string::npos)
      << port.GetLastFailure().Str();
  EXPECT_EQ(ReadRegistry(), strCorrupt);

  // The default mode is shared by the whole process. It is put back before the ASSERT below,
  // because a failing ASSERT leaves the test at once and would let Force leak into the tests that
  // follow.
  const ERegistryMode eOld = CSettingsRegistry::SetDefaultMode(ERegistryMode::Force);
  const BOOL bWritten = port.WriteToRegistry();
  CSettingsRegistry::SetDefaultMode(eOld);
  ASSERT_TRUE(bWritten) << port.GetLastFailure().GetString();
  const std::string strNotice = port.GetLastRegistryNotice().GetString();
  // A forced write reports through the notice, not through the failure text. The notice names the
  // corrupt file's path with ".corrupt-" and a further ending, of which only the fixed part is
  // checked.
  EXPECT_NE(strNotice.find(m_strPath + ".corrupt-"), std::string::npos) << strNotice;
}

TEST_F(CSerialCommsRegistryTest, WriteToRegistryFailsClearly) {
  std::filesystem::create_directories(m_strPath);  // a folder where the file should be
  CSerialComms port(kKey, 0);
  EXPECT_FALSE(port.WriteToRegistry());
  EXPECT_NE(std::string(port.GetLastFailure()).find(m_strPath), std::string::npos) << port.GetLastFailure().GetString();

  // This constructor takes a port number and no key, so there is no table to write to, and the
  // reason must say that instead of naming a file.
  CSerialComms keyless(1);
  EXPECT_FALSE(keyless.WriteToRegistry());
  EXPECT_NE(std::string(keyless.GetLastFailure()).find("no registry key"), std::string::npos);
}

TEST_F(CSerialCommsRegistryTest, ViewRegistryTakesTheValidValues) {
  WriteRegistry(
      "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB3\"\nDataBits = 7\nParity = \"odd\"\nBaudRate = 19200\n"
      "StopBits = 2\nTimeout = 2500\nEndOfDataChar = 10\nUnrelated = 1\n");
  CTestPort port(kKey, 0);
  // The count is of settings taken over: Port, DataBits, Parity, BaudRate, StopBits, Timeout and
  // EndOfDataChar make 7. The Unrelated key is passed over and not counted.
  EXPECT_EQ(port.ViewRegistry(), 7U);
  EXPECT_EQ(std::string(port.GetPortName()), "/dev/ttyUSB3");
  EXPECT_EQ(port.GetDataBits(), 7);
  // The file may spell the parity as a word, but the port keeps a single capital letter: "odd"
  // becomes 'O'.
  EXPECT_EQ(port.GetParity(), 'O');
  EXPECT_EQ(port.GetBaudRate(), 19200U);
  EXPECT_EQ(port.GetNumberOfStopBits(), 2);
  EXPECT_EQ(port.GetTimeout(), 2500U);
  EXPECT_EQ(port.GetEndOfDataChar(), '\n');

  WriteRegistry("[Inlets.InletKernel.Trevora]\nDataBits = 9\nBaudRate = 12345\nTimeout = 100\n");
  // A fresh port is needed here. The first one already holds 7 data bits and 19200 baud, so it
  // could not show that refused values leave the built-in settings standing.
  CTestPort other(kKey, 0);
  // Only Timeout is valid. The two bad values do not keep it from being taken, and they are
  // reported in the failure text. OpenSerialPort is stricter: there DataBits = 9 makes the open
  // fail.
  EXPECT_EQ(other.ViewRegistry(), 1U);
  EXPECT_EQ(other.GetDataBits(), 8);
  EXPECT_EQ(other.GetBaudRate(), 9600U);
  EXPECT_EQ(other.GetTimeout(), 100U);
  EXPECT_NE(std::string(other.GetLastFailure()).find("is not a valid setting"), std::string::npos);
}

TEST_F(CSerialCommsRegistryTest, SetupRegistryFillsInOnlyWhatIsMissing) {
  WriteRegistry("[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\"\nBaudRate = 1200\n");
  CTestPort port(kKey, 0);
  port.SetTimeout(4000);
  // Of the seven settings, Port and BaudRate are already in the file, which leaves five to add.
  EXPECT_EQ(port.SetupRegistry(), 5U);
  const toml::table root = toml::parse_file(m_strPath);
  const auto trevora = root["Inlets"]["InletKernel"]["Trevora"];
  EXPECT_EQ(trevora["BaudRate"].value<int64_t>(), 1200) << "a value that is there stays";
  EXPECT_EQ(trevora["Port"].value<std::string>(), "/dev/ttyUSB0");
  // What is filled in is the port's present setting, here the 4000 set above, and not the built-in
  // default.
  EXPECT_EQ(trevora["Timeout"].value<int64_t>(), 4000);
  EXPECT_EQ(trevora["DataBits"].value<int64_t>(), 8);
  EXPECT_EQ(trevora["Parity"].value<std::string>(), "N");
  EXPECT_EQ(trevora["StopBits"].value<int64_t>(), 0);
  EXPECT_EQ(trevora["EndOfDataChar"].value<int64_t>(), 13);
  // The first call left nothing missing, so a second one adds nothing.
  EXPECT_EQ(port.SetupRegistry(), 0U);
}

TEST_F(CSerialCommsRegistryTest, PortNameFollowsTheFile) {
  CSerialComms port(kKey, 0);
  EXPECT_TRUE(port.GetPortName().IsEmpty());
  WriteRegistry("[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyACM0\"\n");
  // The port was built before this file existed, so the name must be looked up when it is asked
  // for and not kept from construction.
  EXPECT_EQ(std::string(port.GetPortName()), "/dev/ttyACM0");
  CSerialComms numbered(kKey, 3);
  WriteRegistry("");
  // With no Port in the file the number decides. Numbers count from one and ttyS devices from
  // zero, so 3 gives /dev/ttyS2.
  EXPECT_EQ(std::string(numbered.GetPortName()), "/dev/ttyS2");
}

// --- reasons an open fails ---

struct COpenCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters, digits and underscores only, as GoogleTest demands.
  const char* pszName;
  std::string strRegistry;  // "{DIR}" stands for the test's folder; empty: no file at all
  std::string strExpected;  // the whole reason, or (with bPart) a part of it; "{REG}" the file
  bool bPart;
};

class OpenFailureTest : public CSerialCommsRegistryTest, public ::testing::WithParamInterface<COpenCase> {
 protected:
  // Replaces every occurrence and searches from the start again after each one, so strTo must not
  // contain strFrom or the loop would never end. With "{DIR}" and "/tmp/a", "{DIR}/ttyUSB0"
  // becomes "/tmp/a/ttyUSB0".
  static std::string Fill(std::string strText, const std::string& strFrom, const std::string& strTo) {
    for (size_t at; (at = strText.find(strFrom)) != std::string::npos;) {
      strText.replace(at, strFrom.size(), strTo);
    }
    return strText;
  }
};

TEST_P(OpenFailureTest, GivesAClearReason) {
  const COpenCase& c = GetParam();
  // Without registry text nothing is written, so the port meets a path with no file behind it.
  if (!c.strRegistry.empty()) {
    std::ofstream(m_folder.FilePath("plain-file")) << "not a device";
    WriteRegistry(Fill(c.strRegistry, "{DIR}", m_folder.GetPath()));
  }
  CSerialComms port(kKey, 0);
  EXPECT_FALSE(port.OpenSerialPort());
  EXPECT_FALSE(port.IsPortOpen());
  const std::string strExpected = Fill(Fill(c.strExpected, "{REG}", m_strPath), "{DIR}", m_folder.GetPath());
  const std::string strFailure = port.GetLastFailure().GetString();
  if (c.bPart) {
    EXPECT_NE(strFailure.find(strExpected), std::string::npos) << strFailure;
  } else {
    EXPECT_EQ(strFailure, strExpected);
  }
  // Nothing to read or write on a port that did not open.
  EXPECT_EQ(port.ReadChar(), 0);
  EXPECT_TRUE(port.WaitForIncomingString().IsEmpty());
  EXPECT_FALSE(port.WriteString("HOME\r"));
}

// The cases run from no usable Port, through a path that is not a serial device, to settings with
// a wrong type or value and a file that does not parse. The settings cases name /dev/ttyS0 but
// expect the setting's own reason, so settings must be checked before the device is touched; the
// result then does not depend on whether the machine has that device.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        COpenCase{"NoFile", "", "no port configured: set Port under [Inlets.InletKernel.Trevora] in {REG}", false},
        COpenCase{"NoPort", "[Inlets.InletKernel.Trevora]\nBaudRate = 9600\n",
                  "no port configured: set Port under [Inlets.InletKernel.Trevora] in {REG}", false},
        COpenCase{"EmptyPort", "[Inlets.InletKernel.Trevora]\nPort = \"\"\n",
                  "no port configured: set Port under [Inlets.InletKernel.Trevora] in {REG}", false},
        COpenCase{
            "MissingDevice", "[Inlets.InletKernel.Trevora]\nPort = \"{DIR}/ttyUSB0\"\n",
            "{DIR}/ttyUSB0: no such device (is the sampler's USB adapter plugged in? `trevora ports` lists the ports)",
            false},
        COpenCase{"NotATerminal", "[Inlets.InletKernel.Trevora]\nPort = \"{DIR}/plain-file\"\n",
                  "{DIR}/plain-file: not a serial port (it is a regular file)", false},
        COpenCase{"Folder", "[Inlets.InletKernel.Trevora]\nPort = \"{DIR}\"\n", "{DIR}: not a serial port", true},
        COpenCase{"PortNotAString", "[Inlets.InletKernel.Trevora]\nPort = 1\n",
                  "Port = 1 under [Inlets.InletKernel.Trevora] in {REG} is not a string", true},
        COpenCase{"DataBitsAString", "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\nDataBits = \"8\"\n",
                  "DataBits = \"8\" under [Inlets.InletKernel.Trevora] in {REG} is a string, not a whole number", false},
        COpenCase{"DataBitsAFraction", "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\nDataBits = 7.5\n",
                  "DataBits = 7.5 under [Inlets.InletKernel.Trevora] in {REG} is not a whole number", false},
        COpenCase{"DataBitsOutOfRange", "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\nDataBits = 9\n",
                  "DataBits = 9 under [Inlets.InletKernel.Trevora] in {REG} must be 5, 6, 7 or 8", false},
        COpenCase{"BadParity", "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\nParity = \"mark\"\n",
                  "Parity = \"mark\" under [Inlets.InletKernel.Trevora] in {REG} must be", true},
        COpenCase{"FileDoesNotParse", "[Inlets.InletKernel.Trevora]\nPort = /dev/ttyS0\n",
                  "the registry file {REG} does not parse: line 2, column", true}),
    [](const ::testing::TestParamInfo<COpenCase>& param) { return std::string(param.param.pszName); });

TEST_F(CSerialCommsRegistryTest, PortWithoutKeyOrNumberSaysSo) {
  // With neither a key nor a number there is nowhere to get a device name from.
  CSerialComms port(0);
  EXPECT_FALSE(port.OpenSerialPort());
  EXPECT_NE(std::string(port.GetLastFailure()).find("no port configured"), std::string::npos);
}

TEST_F(CSerialCommsRegistryTest, PermissionDeniedNamesTheGroup) {
  // Mode 0 does not stop root, so the open would get past the permission check and fail for
  // another reason.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root opens a device whatever its mode";
  }
  const std::string strDevice = m_folder.FilePath("locked-tty");
  // An ordinary empty file is enough, because the permission reason has to come before the one
  // about not being a serial port.
  std::ofstream(strDevice) << "";
  ::chmod(strDevice.c_str(), 0);
  WriteRegistry("[Inlets.InletKernel.Trevora]\nPort = \"" + strDevice + "\"\n");
  CSerialComms port(kKey, 0);
  EXPECT_FALSE(port.OpenSerialPort());
  EXPECT_EQ(std::string(port.GetLastFailure()), strDevice + ": permission denied: is the user in the dialout group?");
}

}  // namespace
