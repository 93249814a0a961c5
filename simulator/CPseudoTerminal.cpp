/*
 * Makes a pseudo-terminal pair in raw mode and owns both ends: the master, which WriteBytes writes
 * to, and the slave, whose path another program can open like a serial port. Open works on local
 * descriptors and fills the members last, so a failed Open leaves the object closed. A descriptor
 * of -1 means closed, which lets Close run repeatedly.
 */
#include "simulator/CPseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {
std::string Failure(const char* pszCall) { return std::string(pszCall) + " failed: " + std::strerror(errno); }
}  // namespace

CPseudoTerminal::~CPseudoTerminal() { Close(); }

// Leaves -1 in the source, so its destructor does not close descriptors that now belong here.
CPseudoTerminal::CPseudoTerminal(CPseudoTerminal&& other) noexcept
    : m_nMasterFd(std::exchange(other.m_nMasterFd, -1)),
      m_nSlaveFd(std::exchange(other.m_nSlaveFd, -1)),
      m_sSlavePath(std::move(other.m_sSlavePath)) {}

CPseudoTerminal& CPseudoTerminal::operator=(CPseudoTerminal&& other) noexcept {
  if (this != &other) {
    Close();
    m_nMasterFd = std::exchange(other.m_nMasterFd, -1);
    m_nSlaveFd = std::exchange(other.m_nSlaveFd, -1);
    m_sSlavePath = std::move(other.m_sSlavePath);
  }
  return *this;
}

bool CPseudoTerminal::Open(std::string* pError) {
  Close();
  const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (nMaster < 0) {
    if (pError) *pError = Failure("posix_openpt");
    return false;
  }
  // Callers build the message before this runs, since close may change errno.
  auto fail = [&](const std::string& sWhy) {
    ::close(nMaster);
    if (pError) *pError = sWhy;
    return false;
  };
  // posix_openpt takes no O_CLOEXEC or O_NONBLOCK on every libc; set them afterwards.
  if (::fcntl(nMaster, F_SETFD, FD_CLOEXEC) != 0) return fail(Failure("fcntl(FD_CLOEXEC)"));
  const int nFlags = ::fcntl(nMaster, F_GETFL);
  if (nFlags < 0 || ::fcntl(nMaster, F_SETFL, nFlags | O_NONBLOCK) != 0) return fail(Failure("fcntl(O_NONBLOCK)"));
  if (grantpt(nMaster) != 0) return fail(Failure("grantpt"));
  if (unlockpt(nMaster) != 0) return fail(Failure("unlockpt"));
  char szPath[256];
  const int nNameError = ptsname_r(nMaster, szPath, sizeof szPath);
  if (nNameError != 0) {
    // ptsname_r returns its error number, while Failure reads errno.
    errno = nNameError;
    return fail(Failure("ptsname_r"));
  }
  const int nSlave = ::open(szPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (nSlave < 0) return fail(Failure("open of the slave") + " (" + szPath + ")");
  termios settings{};
  if (::tcgetattr(nSlave, &settings) != 0) {
    const std::string sWhy = Failure("tcgetattr");
    ::close(nSlave);
    return fail(sWhy);
  }
  ::cfmakeraw(&settings);
  // CLOCAL ignores modem lines, which a pseudo-terminal lacks. With VMIN 1 and VTIME 0 a blocking
  // read waits for at least one byte, without a timer.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  if (::tcsetattr(nSlave, TCSANOW, &settings) != 0) {
    const std::string sWhy = Failure("tcsetattr");
    ::close(nSlave);
    return fail(sWhy);
  }
  m_nMasterFd = nMaster;
  m_nSlaveFd = nSlave;
  m_sSlavePath = szPath;
  return true;
}

// Hangs up the line for programs on the slave; the slave descriptor and path stay until Close.
void CPseudoTerminal::CloseMaster() {
  if (m_nMasterFd >= 0) {
    ::close(m_nMasterFd);
    m_nMasterFd = -1;
  }
}

void CPseudoTerminal::Close() {
  CloseMaster();
  if (m_nSlaveFd >= 0) {
    ::close(m_nSlaveFd);
    m_nSlaveFd = -1;
  }
  m_sSlavePath.clear();
}

// Counts what was written to the master and not yet read from the slave; -1 when closed or on
// failure.
int CPseudoTerminal::GetBytesWaitingForModule() const {
  if (m_nSlaveFd < 0) return -1;
  int nWaiting = 0;
  if (::ioctl(m_nSlaveFd, FIONREAD, &nWaiting) != 0) return -1;
  return nWaiting;
}

// The master is non-blocking: a full buffer can give a short count, or -1 with errno EAGAIN.
long CPseudoTerminal::WriteBytes(const char* pBytes, std::size_t nBytes) {
  return ::write(m_nMasterFd, pBytes, nBytes);
}
