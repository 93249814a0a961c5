// A second process that wants the sampler's port: while the module holds it, the other opener
// is refused with "in use" and steals nothing; while another process holds it, the module's
// InitialiseComms fails with that reason, without a message or an exception, and works once the
// port is free. The other process is a real child (fork), reporting through a pipe.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "FaultFixture.h"

namespace {

// The child's side: never returns into the test; a watchdog ends it if it hangs.
[[noreturn]] void ChildExit(int nCode) { ::_exit(nCode); }

void WriteAll(int fd, const std::string& str) {
  size_t nDone = 0;
  while (nDone < str.size()) {
    const ssize_t n = ::write(fd, str.data() + nDone, str.size() - nDone);
    if (n <= 0) {
      return;
    }
    nDone += static_cast<size_t>(n);
  }
}

std::string ReadToEnd(int fd) {
  std::string str;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    str.append(buffer, static_cast<size_t>(n));
  }
  return str;
}

int WaitForChild(pid_t pid) {
  int nStatus = 0;
  EXPECT_EQ(::waitpid(pid, &nStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(nStatus)) << "the child ended by signal " << (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

using PortSharingFaultTest = FaultTest;

TEST_F(PortSharingFaultTest, AnotherProcessIsRefusedWhileTheModuleHoldsThePort) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);
    ::close(fds[0]);
    // The other process runs the module too: its own link, on the same registry key.
    CTalvaneTX500SerialComms link;
    const int nOpened = link.StartSamplerComms();
    WriteAll(fds[1], link.GetLastFailure().Str());
    ChildExit(nOpened == 0 ? 0 : 1);
  }
  ::close(fds[1]);
  const std::string strFailure = ReadToEnd(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(WaitForChild(pid), 0) << "the second process opened the port";
  EXPECT_EQ(strFailure.rfind(Sampler().GetDevicePath() + ": in use by process " + std::to_string(::getpid()) + " (", 0),
            0U)
      << strFailure;

  // Nothing was taken from the module's line.
  ExpectGoodExchange("HOME\r");
  ExpectFaultMessages(m_sim, 0);
}

TEST_F(PortSharingFaultTest, WhileAnotherProcessHoldsThePortTheModuleSaysWhyAndOpensLater) {
  ASSERT_EQ(m_pSampler->CloseDownComms(), 1);
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    ::close(toParent[0]);
    ::close(toChild[1]);
    CSerialComms port(CString(kTalvaneRegistryKey), 0);
    const BOOL bOpened = port.OpenSerialPort();
    WriteAll(toParent[1], bOpened ? "open" : port.GetLastFailure().Str());
    ::close(toParent[1]);
    char ch = 0;
    (void)!::read(toChild[0], &ch, 1);  // until the parent is done
    port.CloseSerialPort();
    ChildExit(bOpened ? 0 : 1);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  const std::string strChild = ReadToEnd(toParent[0]);
  ::close(toParent[0]);
  ASSERT_EQ(strChild, "open");

  const CCallResult result = Measure([&] { return m_pSampler->InitialiseComms(); });
  EXPECT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(result.nResult, 0);
  EXPECT_EQ(Link()->GetLastFailure().Str().rfind(
                Sampler().GetDevicePath() + ": in use by process " + std::to_string(pid) + " (", 0),
            0U)
      << Link()->GetLastFailure().GetString();
  EXPECT_EQ(Link()->GetCommsStatus(), 0);
  ExpectFaultMessages(m_sim, 0);

  ::close(toChild[1]);
  EXPECT_EQ(WaitForChild(pid), 0);
  ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << Link()->GetLastFailure().GetString();
  ExpectGoodExchange("HOME\r");
}

}  // namespace
