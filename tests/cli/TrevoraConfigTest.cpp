// `trevora config`: a value taken out of the registry file (`config unset NAME`, `config --port ""`)
// leaves no trace of it and keeps everything else; a file that does not parse is left as it is;
// and the shown settings say which come from the file and which are the module's defaults.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "CliTestSupport.h"

namespace {

constexpr const char* kRegistryBefore =
    "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\"\nParity = \"N\"\nBaudRate = 9600\n\n[Other.Key]\nKeep = 1\n";

struct CUnsetCase {
  const char* pszName;
  std::optional<std::string> before;  // none: there is no registry file
  std::vector<std::string> args;
  int nExit;
  std::string strOut;              // a line the output holds
  std::vector<std::string> gone;   // "Name =" lines the file no longer holds
  std::vector<std::string> kept;   // lines the file still holds
  bool bUnchanged;                 // the file is byte for byte as it was (or still not there)
};

std::ostream& operator<<(std::ostream& stream, const CUnsetCase& c) { return stream << c.pszName; }

// The text with every run of blanks made one: table columns are padded to their widest cell.
std::string Squeezed(const std::string& strText) {
  std::string strOut;
  for (const char ch : strText) {
    if (ch != ' ' || strOut.empty() || strOut.back() != ' ') {
      strOut += ch;
    }
  }
  return strOut;
}

const CUnsetCase kUnsetCases[] = {
    {"EmptyPortRemovesTheKey", kRegistryBefore, {"config", "--port", ""}, 0,
     "Port removed from [Inlets.InletKernel.Trevora]", {"Port ="},
     {"Parity = \"N\"", "BaudRate = 9600", "Keep = 1"}, false},
    {"BlankPortRemovesTheKey", kRegistryBefore, {"config", "--port", "  "}, 0,
     "Port removed from [Inlets.InletKernel.Trevora]", {"Port ="}, {"Parity = \"N\"", "Keep = 1"}, false},
    {"UnsetPort", kRegistryBefore, {"config", "unset", "Port"}, 0, "Port removed from [Inlets.InletKernel.Trevora]",
     {"Port ="}, {"Parity = \"N\"", "BaudRate = 9600", "Keep = 1"}, false},
    {"UnsetParityKeepsThePort", kRegistryBefore, {"config", "unset", "Parity"}, 0, "Parity removed from",
     {"Parity ="}, {"Port = \"/dev/ttyUSB0\"", "BaudRate = 9600", "Keep = 1"}, false},
    {"UnsetAValueThatIsNotThere", kRegistryBefore, {"config", "unset", "Timeout"}, 0,
     "Timeout is not set under [Inlets.InletKernel.Trevora]", {}, {}, true},
    {"UnsetWithoutAFile", std::nullopt, {"config", "unset", "Port"}, 0, "Port is not set", {}, {}, true},
    {"AFileThatDoesNotParseIsLeftAlone", std::string("[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\n"),
     {"config", "unset", "Port"}, 4, "", {}, {}, true},
    {"UnsetNeedsAName", kRegistryBefore, {"config", "unset"}, 2, "", {}, {}, true},
};

class TrevoraConfigUnsetTest : public CliTest, public ::testing::WithParamInterface<CUnsetCase> {};

TEST_P(TrevoraConfigUnsetTest, RemovesTheValueAndKeepsTheRest) {
  const CUnsetCase& c = GetParam();
  if (c.before) {
    WriteText(RegistryFile(), *c.before);
  }
  const CCliResult result = Trevora(c.args);
  ASSERT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strOut, c.strOut)) << result.strOut;
  if (c.nExit == 4) {
    EXPECT_EQ(result.strErr.rfind("trevora: cannot remove Port", 0), 0U) << result.strErr;
  }
  if (!c.before) {
    EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << "removing a value made a registry file";
    return;
  }
  const std::string strAfter = ReadWholeFile(RegistryFile());
  if (c.bUnchanged) {
    EXPECT_EQ(strAfter, *c.before);
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
          << "a copy was kept of a file that was not replaced: " << entry.path();
    }
  }
  for (const std::string& strGone : c.gone) {
    EXPECT_FALSE(Contains(strAfter, strGone)) << strAfter;
  }
  for (const std::string& strKept : c.kept) {
    EXPECT_TRUE(Contains(strAfter, strKept)) << strAfter;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrevoraConfigUnsetTest, ::testing::ValuesIn(kUnsetCases),
                         ::testing::PrintToStringParamName());

class TrevoraConfigTest : public CliTest {};

TEST_F(TrevoraConfigTest, AfterThePortIsRemovedTheNextRunTakesTheSimulator) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = \"" + Path("no-such-device") + "\"\n");
  ASSERT_EQ(Trevora({"config", "--port", ""}).nExit, 0);
  EXPECT_EQ(RegistryPort(), "(none)");

  const CCliResult result = Trevora({"stop"});
  EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "simulated sampler")) << result.strErr;
}

TEST_F(TrevoraConfigTest, EachSettingSaysWhereItComesFrom) {
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB3\"\nDataBits = 7\nNote = \"mine\"\n");
  const CCliResult result = Trevora({"config"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // name -> the words the line of that setting ends with
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Port", "\"/dev/ttyUSB3\" registry file"},
      {"DataBits", "7 registry file"},
      {"Parity", "none (no parity) default"},
      {"BaudRate", "9600 default"},
      {"StopBits", "0 default"},
      {"Timeout", "4000 default"},
      {"EndOfDataChar", "13 default"},
      {"Note", "\"mine\" registry file (not read by the module)"},
  };
  for (const auto& [strName, strEnd] : expected) {
    const std::vector<std::string> lines = Filter(result.OutLines(), "  " + strName + " ");
    ASSERT_EQ(lines.size(), 1U) << strName << " in:\n" << result.strOut;
    const std::string strLine = Squeezed(lines[0]);
    EXPECT_TRUE(strLine.size() >= strEnd.size() && strLine.compare(strLine.size() - strEnd.size(), strEnd.size(), strEnd) == 0)
        << lines[0] << "\ndoes not end with: " << strEnd;
  }

  const CCliResult json = Trevora({"--json", "config"});
  ASSERT_EQ(json.nExit, 0) << json.strErr;
  const std::string strFile = Path("config.json");
  WriteText(strFile, json.strOut);
  const CCliResult sources = RunPython(
      "import json, sys\no = json.loads(open(sys.argv[1]).readline())\nprint(' '.join('%s=%s' % kv for kv in sorted(o['sources'].items())))",
      {strFile});
  EXPECT_EQ(sources.strOut,
            "BaudRate=default DataBits=registry EndOfDataChar=default Note=registry Parity=default Port=registry "
            "StopBits=default Timeout=default\n")
      << sources.strErr;
}

TEST_F(TrevoraConfigTest, ADeviceServersPortIsShownAsOneNotAsADeviceThatIsNotThere) {
  for (const std::string strPort : {"tcp://lab-box:7000", "rfc2217://[::1]:7001"}) {
    WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = \"" + strPort + "\"\n");
    const CCliResult result = Trevora({"config"});
    ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    const std::vector<std::string> lines = Filter(result.OutLines(), "sampler ");
    ASSERT_EQ(lines.size(), 1U) << result.strOut;
    EXPECT_EQ(Squeezed(lines[0]), "sampler " + strPort + " (a device server on the network)") << result.strOut;
  }
}

TEST_F(TrevoraConfigTest, TheRegistryFileSaysWhereItsNameCameFrom) {
  // TREVORA_REGISTRY is set for every run of these tests; --registry names another file for one.
  const std::string strLab = Path("lab.toml");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"config"}, "registry file  " + RegistryFile() + " ($TREVORA_REGISTRY)"},
      {{"--registry", strLab, "config"}, "registry file  " + strLab + " (--registry)"},
      {{"config", "--registry", strLab}, "registry file  " + strLab + " (--registry)"},
  };
  for (const auto& [args, strFirstLine] : cases) {
    const CCliResult result = Trevora(args);
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.OutLines().at(0).rfind(strFirstLine, 0), 0U) << result.strOut;
  }
  const CCliResult json = Trevora({"--json", "--registry", strLab, "config"});
  EXPECT_TRUE(Contains(json.strOut, "\"registry\":\"" + strLab + "\",\"from\":\"--registry\"")) << json.strOut;
}

TEST_F(TrevoraConfigTest, APortThatIsNotAStringIsNotTakenForNoPort) {
  // A run takes the registry's Port and stops at it: config says so, not that the simulator is used.
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = 5\n");
  const CCliResult shown = Trevora({"config"});
  ASSERT_EQ(shown.nExit, 0) << shown.strErr;
  const std::vector<std::string> sampler = Filter(shown.OutLines(), "sampler ");
  ASSERT_EQ(sampler.size(), 1U) << shown.strOut;
  EXPECT_FALSE(Contains(sampler[0], "simulated sampler")) << sampler[0];
  EXPECT_TRUE(Contains(sampler[0], "Port = 5 under [Inlets.InletKernel.Trevora] in " + RegistryFile() +
                                       " is not a string"))
      << sampler[0];
  EXPECT_EQ(Trevora({"stop"}).nExit, 4);
}

}  // namespace

// Another writer holds the registry's lock for a while: config says that it waits, then sets the Port.
TEST_F(TrevoraConfigTest, AWaitForTheRegistryLockIsSaid) {
  WriteText(RegistryFile(), "[Other]\nKey = 1\n");
  const int fd = ::open((RegistryFile() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    ::close(fd);
  });
  const CCliResult result = Trevora({"config", "--port", "/dev/ttyS7"});
  release.join();
  EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "trevora: waiting for the registry lock " + RegistryFile() + ".lock"))
      << result.strErr;
  EXPECT_EQ(RegistryPort(), "/dev/ttyS7");
  EXPECT_TRUE(Contains(ReadWholeFile(RegistryFile()), "[Other]\nKey = 1\n"));
}

// Another writer holds the registry's lock for the whole run: the run gives up the wait, says once
// that the line settings were not written, and goes on with the port's own settings.
TEST_F(TrevoraConfigTest, ARunWhoseRegistryLockIsNeverFreedSaysThatTheLineSettingsWereNotWritten) {
  WriteText(RegistryFile(), "[Other]\nKey = 1\n");
  const int fd = ::open((RegistryFile() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--port", strDevice, "stop"});
  ::close(fd);

  EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::string strNotice = "trevora: the line settings were not written to the registry (cannot write the "
                                "registry file " + RegistryFile() + ": another process has held the lock";
  const std::size_t nAt = result.strErr.find(strNotice);
  EXPECT_NE(nAt, std::string::npos) << result.strErr;
  EXPECT_EQ(result.strErr.find(strNotice, nAt + 1), std::string::npos) << "said twice\n" << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "the port opens with them all the same")) << result.strErr;
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>{"HOME"});
  EXPECT_EQ(ReadWholeFile(RegistryFile()), "[Other]\nKey = 1\n");
}

// Another writer holds the registry's lock for longer than config waits: the Port is not set, and
// what to do is to let that writer finish, not to look at the folder.
TEST_F(TrevoraConfigTest, ConfigWhoseRegistryLockIsNeverFreedSaysToLetTheOtherWriterFinish) {
  WriteText(RegistryFile(), "[Other]\nKey = 1\n");
  const std::string strLock = RegistryFile() + ".lock";
  const int fd = ::open(strLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const CCliResult result = Trevora({"config", "--port", "/dev/ttyS7"});
  ::close(fd);

  EXPECT_EQ(result.nExit, 4) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "another process has held the lock " + strLock)) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "let it finish, then run the command again (`fuser -v " + strLock +
                                          "` shows which)"))
      << result.strErr;
  EXPECT_FALSE(Contains(result.strErr, "check that the folder can be written")) << result.strErr;
  EXPECT_EQ(ReadWholeFile(RegistryFile()), "[Other]\nKey = 1\n");
}
