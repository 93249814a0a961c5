// The settings registry file in a bad state while the host builds and opens a link: corrupt,
// unreadable (a folder where the file should be), on a path that cannot be written (under a
// regular file), or on a full file system. The link always constructs; WriteToRegistry fails
// cleanly and leaves a file that does not parse as it is; the open says why it cannot go on; nothing
// the user had is lost.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FaultFixture.h"

namespace {

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& strPath, const std::string& strText) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file << strText;
}

bool Contains(const CString& str, const std::string& strPart) { return str.Str().find(strPart) != std::string::npos; }

using RegistryFaultTest = FaultTest;

TEST_F(RegistryFaultTest, ACorruptFileStaysAsItIsAndTheOpenSaysWhy) {
  const std::string strPath = m_sim.Folder() + "/registry.toml";
  const std::string strCorrupt = "[Inlets.InletKernel.Trevora]\nPort = \"" + Sampler().GetDevicePath() + "\nBaud = [\n";
  WriteFile(strPath, strCorrupt);

  DeleteCommsObjects();
  CTalvaneTX500SerialComms* pLink = Link();
  ASSERT_NE(pLink, nullptr) << "the link constructs whatever the file holds";
  EXPECT_EQ(ReadFile(strPath), strCorrupt) << "the user's file is not replaced";
  EXPECT_FALSE(pLink->WriteToRegistry());
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), "the registry file " + strPath + " does not parse: line 2"))
      << pLink->GetLastFailure().Str();

  // The open says what is wrong with the file, without a message or exception.
  pLink->SetTimeout(kShortTimeoutMs);
  const CCallResult result = Measure([&] { return m_pSampler->InitialiseComms(); });
  EXPECT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(result.nResult, 0);
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), "the registry file " + strPath + " does not parse"))
      << pLink->GetLastFailure().Str();
  ExpectFaultMessages(m_sim, 0);
  EXPECT_EQ(ReadFile(strPath), strCorrupt);
  for (const auto& entry : std::filesystem::directory_iterator(m_sim.Folder())) {
    EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
  }

  // Once the user mends it, the link works.
  m_sim.WritePort(Sampler().GetDevicePath());
  ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << pLink->GetLastFailure().GetString();
  ExpectGoodExchange("HOME\r");
}

struct CUnwritableRegistry {
  const char* pszName;
  // Makes the bad place in the folder and returns the registry path to use.
  std::string (*make)(const std::string& strFolder);
  const char* pszReason;  // the OS's words, as the failure carries them
};

void PrintTo(const CUnwritableRegistry& c, std::ostream* pStream) { *pStream << c.pszName; }

class UnwritableRegistryTest : public FaultTest, public ::testing::WithParamInterface<CUnwritableRegistry> {};

TEST_P(UnwritableRegistryTest, TheLinkConstructsTheWriteFailsAndTheOpenSaysWhy) {
  const CUnwritableRegistry& c = GetParam();
  const std::string strRegistry = c.make(m_sim.Folder());
  const std::string strBlocker = m_sim.Folder() + "/blocker";
  const std::string strBefore = std::filesystem::is_regular_file(strBlocker) ? ReadFile(strBlocker) : "";
  ScopedEnv registry("TREVORA_REGISTRY", strRegistry);

  DeleteCommsObjects();
  CTalvaneTX500SerialComms* pLink = Link();
  ASSERT_NE(pLink, nullptr);
  EXPECT_EQ(pLink->GetCommsStatus(), 0);
  EXPECT_FALSE(pLink->WriteToRegistry());
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), strRegistry)) << pLink->GetLastFailure().Str();
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), c.pszReason)) << pLink->GetLastFailure().Str();

  pLink->SetTimeout(kShortTimeoutMs);
  const CCallResult result = Measure([&] { return m_pSampler->InitialiseComms(); });
  EXPECT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(result.nResult, 0);
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), strRegistry)) << pLink->GetLastFailure().Str();
  ExpectFaultMessages(m_sim, 0);

  // What stood in the way is as it was.
  EXPECT_TRUE(std::filesystem::exists(strBlocker));
  if (std::filesystem::is_regular_file(strBlocker)) {
    EXPECT_EQ(ReadFile(strBlocker), strBefore);
  } else {
    EXPECT_EQ(ReadFile(strBlocker + "/inside"), "mine");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnwritableRegistryTest,
    ::testing::Values(
        // Root reads any file whatever its mode: a folder in the file's place cannot be read.
        CUnwritableRegistry{"AFolderInPlaceOfTheFile",
                            [](const std::string& strFolder) {
                              std::filesystem::create_directories(strFolder + "/blocker");
                              WriteFile(strFolder + "/blocker/inside", "mine");
                              return strFolder + "/blocker";
                            },
                            "it is a folder, not a file"},
        // Root writes into any folder whatever its mode: a path under a regular file cannot be made.
        CUnwritableRegistry{"APathUnderARegularFile",
                            [](const std::string& strFolder) {
                              WriteFile(strFolder + "/blocker", "not a folder\n");
                              return strFolder + "/blocker/trevora/registry.toml";
                            },
                            "Not a directory"}),
    [](const ::testing::TestParamInfo<CUnwritableRegistry>& tested) { return std::string(tested.param.pszName); });

// A small tmpfs of its own, filled up; skipped where the sandbox gives no mount rights.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& strPath) : m_strPath(strPath) {
    std::filesystem::create_directories(strPath);
    if (::mount("tmpfs", strPath.c_str(), "tmpfs", 0, "size=16k,mode=0700") == 0) {
      m_bMounted = true;
    } else {
      m_strWhy = std::strerror(errno);
    }
  }
  ~FullFileSystem() {
    if (m_bMounted) {
      ::umount2(m_strPath.c_str(), MNT_DETACH);
    }
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  bool IsMounted() const { return m_bMounted; }
  const std::string& Why() const { return m_strWhy; }

  // Writes a filler until the file system takes no more.
  void Fill() {
    std::FILE* pFile = std::fopen((m_strPath + "/filler").c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    const std::string strBlock(1024, 'f');
    while (std::fwrite(strBlock.data(), 1, strBlock.size(), pFile) == strBlock.size() && std::fflush(pFile) == 0) {
    }
    std::fclose(pFile);
  }

 private:
  std::string m_strPath;
  bool m_bMounted = false;
  std::string m_strWhy;
};

TEST_F(RegistryFaultTest, OnAFullFileSystemTheWriteFailsTheFileStaysAndThePortStillOpens) {
  FullFileSystem full(m_sim.Folder() + "/full");
  if (!full.IsMounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << full.Why();
  }
  const std::string strPath = m_sim.Folder() + "/full/registry.toml";
  const std::string strText = "[Inlets.InletKernel.Trevora]\nPort = \"" + Sampler().GetDevicePath() + "\"\n";
  WriteFile(strPath, strText);
  full.Fill();
  ScopedEnv registry("TREVORA_REGISTRY", strPath);

  DeleteCommsObjects();
  CTalvaneTX500SerialComms* pLink = Link();
  ASSERT_NE(pLink, nullptr);
  EXPECT_FALSE(pLink->WriteToRegistry());
  EXPECT_TRUE(Contains(pLink->GetLastFailure(), "No space left on device")) << pLink->GetLastFailure().Str();
  EXPECT_EQ(ReadFile(strPath), strText) << "the user's file is untouched";
  for (const auto& entry : std::filesystem::directory_iterator(m_sim.Folder() + "/full")) {
    const std::string strName = entry.path().filename().string();
    EXPECT_TRUE(strName == "registry.toml" || strName == "filler" || strName.find(".lock") != std::string::npos)
        << "left behind: " << strName;
  }

  // The Port the file still holds is enough to work with.
  pLink->SetTimeout(kShortTimeoutMs);
  ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << pLink->GetLastFailure().GetString();
  ExpectGoodExchange("HOME\r");
}

}  // namespace
