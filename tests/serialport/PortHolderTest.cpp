// A local port held by another program, then let go: by a UUCP lock file of a live process
// (the way minicom and ser2net hold a port) and by a flock of a real process (flock(1) running sleep); the
// open says who holds it, and works once the holder is gone, taking the lock file for itself
// and removing it at the close. A lock file of a process that is gone is removed, and so is a FIFO
// that another account planted under the lock's name, which holds nobody's open.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/PortHolder.h"
#include "serialport/PtyPeer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

extern char** environ;

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

// A real program as a child process, killed and reaped by Stop or the destructor.
class CChildProgram {
 public:
  explicit CChildProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&m_nPid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      m_nPid = 0;
    }
  }
  ~CChildProgram() { Stop(); }
  CChildProgram(const CChildProgram&) = delete;
  CChildProgram& operator=(const CChildProgram&) = delete;

  pid_t Pid() const { return m_nPid; }
  void Stop() {
    if (m_nPid > 0) {
      ::kill(m_nPid, SIGKILL);
      ::waitpid(m_nPid, nullptr, 0);
      m_nPid = 0;
    }
  }

 private:
  pid_t m_nPid = 0;
};

bool Exists(const std::string& strPath) { return ::access(strPath.c_str(), F_OK) == 0; }

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string LockContent(pid_t nPid) {
  char arText[16];
  std::snprintf(arText, sizeof arText, "%10d\n", static_cast<int>(nPid));
  return arText;
}

class PortHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kUucpLockFolder, W_OK) != 0) {
      GTEST_SKIP() << kUucpLockFolder << " takes no lock files from this user";
    }
    ASSERT_FALSE(m_peer.SlavePath().empty());
    std::ofstream file(m_strRegistry, std::ios::trunc);
    file << "[Inlets.InletKernel.Trevora]\nPort = \"" << m_peer.SlavePath() << "\"\n";
    m_strLock = UucpLockPath(CString(m_peer.SlavePath().c_str())).Str();
  }
  void TearDown() override {
    struct stat st {};
    const bool bPlantedNoFile = ::lstat(m_strLock.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (!m_strLock.empty() && (bPlantedNoFile || ReadFile(m_strLock) != LockContent(::getpid()))) {
      ::unlink(m_strLock.c_str());  // what a test planted
    }
  }
  void PlantLock(pid_t nPid) {
    std::ofstream file(m_strLock, std::ios::trunc);
    file << LockContent(nPid);
  }
  // The open works, the lock file names this process while the port is open, and the close
  // takes it away.
  void ExpectOpensAndLocks() {
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
    EXPECT_EQ(ReadFile(m_strLock), LockContent(::getpid()));
    ASSERT_TRUE(m_port.CloseSerialPort());
    EXPECT_FALSE(Exists(m_strLock)) << "the close removes the lock file";
  }

  ScopedTempDir m_folder{"trevora-holder"};
  std::string m_strRegistry = m_folder.FilePath("registry.toml");
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strRegistry};
  CPtyPeer m_peer;
  std::string m_strLock;
  CSerialComms m_port{kKey, 0};
};

TEST_F(PortHolderTest, TheLockFileIsNamedAfterTheDevice) {
  EXPECT_EQ(UucpLockPath(CString("/dev/ttyUSB0"), "/run/lock").Str(), "/run/lock/LCK..ttyUSB0");
  EXPECT_EQ(m_strLock, std::string(kUucpLockFolder) + "/LCK.." + m_peer.SlavePath().substr(5).replace(3, 1, "_"));
}

TEST_F(PortHolderTest, ALockFileOfALiveProcessKeepsThePortUntilItEnds) {
  CChildProgram holder({"/usr/bin/sleep", "30"});
  ASSERT_GT(holder.Pid(), 0);
  PlantLock(holder.Pid());

  EXPECT_FALSE(m_port.OpenSerialPort());
  const std::string strFailure = m_port.GetLastFailure().Str();
  EXPECT_EQ(strFailure, m_peer.SlavePath() + ": in use by process " + std::to_string(holder.Pid()) +
                            " (sleep) (lock file " + m_strLock + ")");
  const std::vector<CPortHolder> holders = FindPortHolders(CString(m_peer.SlavePath().c_str()));
  ASSERT_EQ(holders.size(), 1U);
  EXPECT_EQ(holders[0].nPid, holder.Pid());
  EXPECT_EQ(holders[0].strProgram.Str(), "sleep");
  EXPECT_EQ(ReadFile(m_strLock), LockContent(holder.Pid())) << "a live holder's lock file is left alone";

  holder.Stop();  // the holder ends without removing its lock file: the file is stale now
  ExpectOpensAndLocks();
}

TEST_F(PortHolderTest, AFlockOfAnotherProgramIsNamedThenTheOpenWorks) {
  // Without a fork, so that the process that holds the lock is the one that is killed (it is
  // named after the program it became).
  CChildProgram holder({"/usr/bin/flock", "--exclusive", "--no-fork", m_peer.SlavePath(), "/usr/bin/sleep", "30"});
  ASSERT_GT(holder.Pid(), 0);
  // Until flock(1) has taken the lock and become sleep: it locks before it execs, and a holder
  // found in between is still named flock.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto HeldBySleep = [this] {
    const std::vector<CPortHolder> holders = FindPortHolders(CString(m_peer.SlavePath().c_str()));
    return holders.size() == 1 && holders[0].strProgram.Str() == "sleep";
  };
  while (!HeldBySleep() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(m_port.OpenSerialPort());
  EXPECT_EQ(m_port.GetLastFailure().Str(),
            m_peer.SlavePath() + ": in use by process " + std::to_string(holder.Pid()) + " (sleep)");
  EXPECT_FALSE(Exists(m_strLock)) << "a refused open leaves no lock file behind";

  holder.Stop();
  ExpectOpensAndLocks();
}

TEST_F(PortHolderTest, ALockFileOfAProcessThatIsGoneIsRemoved) {
  pid_t nGone = 0;
  {
    CChildProgram gone({"/usr/bin/true"});
    nGone = gone.Pid();
  }
  ASSERT_GT(nGone, 0);
  PlantLock(nGone);
  ExpectOpensAndLocks();
  // A file of a process that has ended but has not been waited for yet (a zombie, which still
  // answers kill(0)) is stale too.
  const pid_t nZombie = ::fork();
  ASSERT_GE(nZombie, 0);
  if (nZombie == 0) {
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(nZombie, 0), 0) << "not waited for, the child is still there";
  PlantLock(nZombie);
  ExpectOpensAndLocks();
  ::waitpid(nZombie, nullptr, 0);
  // A file that names nobody (empty, or garbage) is stale too.
  { std::ofstream(m_strLock, std::ios::trunc) << "garbage\n"; }
  ExpectOpensAndLocks();
}

// The lock folder is writable by every account: a FIFO under the lock's name, with no writer,
// must neither hold the open nor the listing of holders. A call held there is let go by opening
// the FIFO's other end, so that the test fails rather than hangs.
TEST_F(PortHolderTest, AFifoUnderTheLocksNameHoldsNobodysOpen) {
  ASSERT_EQ(::mkfifo(m_strLock.c_str(), 0644), 0) << std::strerror(errno);
  auto ReleaseIfHeld = [this](std::future<void>& call) {
    if (call.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      return true;
    }
    const int fd = ::open(m_strLock.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    }
    call.wait();
    return false;
  };
  std::future<void> listing = std::async(std::launch::async, [this] {
    EXPECT_TRUE(FindPortHolders(CString(m_peer.SlavePath().c_str())).empty());
  });
  EXPECT_TRUE(ReleaseIfHeld(listing)) << "FindPortHolders waited on the FIFO " << m_strLock;
  std::future<void> open = std::async(std::launch::async, [this] { ExpectOpensAndLocks(); });
  EXPECT_TRUE(ReleaseIfHeld(open)) << "the open waited on the FIFO " << m_strLock;
}

TEST_F(PortHolderTest, TwoObjectsOfOneProcessDoNotShareThePort) {
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  CSerialComms other(kKey, 0);
  EXPECT_FALSE(other.OpenSerialPort());
  EXPECT_EQ(other.GetLastFailure().Str().rfind(m_peer.SlavePath() + ": in use by this process (", 0), 0U)
      << other.GetLastFailure().GetString();
  EXPECT_EQ(ReadFile(m_strLock), LockContent(::getpid())) << "the refused object leaves the holder's lock file";
  ASSERT_TRUE(m_port.CloseSerialPort());
  EXPECT_FALSE(Exists(m_strLock));
}

}  // namespace
