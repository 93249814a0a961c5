#include "platform/serialport/CTermiosTransport.h"

#include <vector>

#include <cerrno>
#include <string_view>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/serialport/NetworkPortName.h"

using namespace SerialIo;

namespace {

// How long a read on the blocking descriptor waits for the first characters (the line's
// VTIME, in tenths of a second), and the margin by which it must fit before the deadline (the
// kernel's timer may end a tick late).
constexpr int kWaitReadTenths = 1;
constexpr int kWaitReadSlackMs = 10;

struct CBaudRate {
  DWORD dwRate;
  speed_t nSpeed;
};

constexpr CBaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143).
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// "in use by process 1234 (minicom)", naming every holder that can be found.
CString InUseFailure(const CString& strDevice) {
  const std::vector<CPortHolder> holders = FindPortHolders(strDevice, kUucpLockFolder, true, true);
  if (holders.empty()) {
    return strDevice + ": in use by another process";
  }
  CString strWho;
  for (const CPortHolder& holder : holders) {
    strWho += (strWho.IsEmpty() ? "" : ", ") + holder.Describe();
  }
  return strDevice + ": in use by " + strWho;
}

CString OpenFailure(const CString& strDevice, int nError) {
  switch (nError) {
    case ENOENT:
    case ENODEV:
    case ENXIO: {
      // "socket://lab-box:7000", "telnet://...": a device server named in a way the module
      // does not take, not an adapter that is unplugged.
      CNetworkPortName name;
      CString strNotNetwork;
      if (std::string_view(strDevice.GetString()).find("://") != std::string_view::npos &&
          !ParseNetworkPortName(strDevice, name, strNotNetwork)) {
        return strNotNetwork;
      }
      return strDevice + ": no such device (is the sampler's USB adapter plugged in? `trevora ports` lists the ports)";
    }
    case EACCES:
    case EPERM:
      return strDevice + ": permission denied: is the user in the dialout group?";
    case EBUSY:
    case EWOULDBLOCK:
      return InUseFailure(strDevice);
    case EISDIR:
      return strDevice + ": not a serial port (it is a folder)";
    default:
      return strDevice + ": " + OsText(nError);
  }
}

// What the name is when it is not a character device (the open itself, non-blocking, waits
// for nothing, not even a fifo's other end).
bool RefuseNonDevice(int fd, const CString& strDevice, CString& strFailure) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    strFailure = strDevice + ": " + OsText(errno);
    return true;
  }
  const char* pszKind = nullptr;
  if (S_ISDIR(st.st_mode)) {
    pszKind = "it is a folder";
  } else if (S_ISREG(st.st_mode)) {
    pszKind = "it is a regular file";
  } else if (S_ISFIFO(st.st_mode)) {
    pszKind = "it is a named pipe";
  } else if (S_ISSOCK(st.st_mode)) {
    pszKind = "it is a socket";
  } else if (S_ISBLK(st.st_mode)) {
    pszKind = "it is a block device";
  }
  if (pszKind == nullptr) {
    return false;
  }
  strFailure = strDevice + ": not a serial port (" + pszKind + ")";
  return true;
}

}  // namespace

bool FindTermiosSpeed(DWORD dwRate, unsigned& nSpeed) {
  for (const CBaudRate& rate : kBaudRates) {
    if (rate.dwRate == dwRate) {
      nSpeed = rate.nSpeed;
      return true;
    }
  }
  return false;
}

CTermiosTransport::~CTermiosTransport() {
  CloseWaitDescriptor();
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool CTermiosTransport::Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) {
  m_strDevice = strPort;
  int fd = -1;
  do {
    fd = ::open(strPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    strFailure = OpenFailure(strPort, errno);
    return false;
  }
  m_fd = fd;
  auto fail = [&](const CString& strReason) {
    m_lock.Release();  // before the close, as in Close
    CloseWaitDescriptor();
    ::close(m_fd);
    m_fd = -1;
    strFailure = strReason;
    return false;
  };
  CString strKind;
  if (RefuseNonDevice(fd, strPort, strKind)) {
    return fail(strKind);
  }
  if (!::isatty(fd)) {
    return fail(strPort + ": not a serial port (not a terminal device)");
  }
  // Opening the multiplexer makes a new pseudo-terminal whose master side nobody else holds:
  // nothing would ever answer on it.
  unsigned nPty = 0;
  if (::ioctl(fd, TIOCGPTN, &nPty) == 0) {
    return fail(strPort +
                ": not a serial port (it is the master side of a pseudo-terminal; a simulator's port is the "
                "slave side, /dev/pts/N)");
  }
  // The lock file keeps out the serial programs that go by lock files (minicom, ser2net, cu);
  // flock keeps out every other opener that plays by the same rules, root included; TIOCEXCL
  // keeps out the programs that do not look at locks (but not root). Not on a pseudo-terminal:
  // its far end (a simulator, a bridge) keeps the terminal alive, and with it the exclusive
  // flag of a holder that died without closing (SIGKILL, a second Ctrl-C), which would keep
  // every later opener but root out until the far end is restarted. There the lock file and
  // flock, which go with the holder, keep a second opener out.
  CPortHolder holder;
  CString strLockFailure;
  if (!m_lock.Acquire(strPort, holder, strLockFailure)) {
    return fail(strLockFailure);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int nError = errno;
    // The lock file this open made is no sign of a holder.
    m_lock.Release();
    return fail(nError == EWOULDBLOCK ? OpenFailure(strPort, EBUSY)
                                      : strPort + ": cannot lock the port: " + OsText(nError));
  }
  // Before TIOCEXCL, which refuses every further open (ours too) to all but root.
  OpenWaitDescriptor();
  if (!IsPseudoTerminal(fd) && ::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    return fail(strPort + ": cannot take the port for this process alone: " + OsText(errno));
  }
  CString strReason;
  if (!SetLine(settings, strReason)) {
    return fail(strReason);
  }
  // What came in before the port was ours is not an answer to anything we send.
  ::tcflush(fd, TCIFLUSH);
  return true;
}

void CTermiosTransport::OpenWaitDescriptor() {
  // Non-blocking for the open itself, which would otherwise wait for carrier on a port whose
  // CLOCAL is not yet set; the same device, checked, in case the name now leads elsewhere.
  int fd = -1;
  do {
    fd = ::open(m_strDevice, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return;
  }
  struct stat mine {};
  struct stat other {};
  if (::fstat(m_fd, &mine) != 0 || ::fstat(fd, &other) != 0 || mine.st_rdev != other.st_rdev ||
      ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return;
  }
  m_fdWait = fd;
}

void CTermiosTransport::CloseWaitDescriptor() {
  if (m_fdWait >= 0) {
    ::close(m_fdWait);
    m_fdWait = -1;
  }
}

bool CTermiosTransport::SetLine(const CSerialLineSettings& settings, CString& strFailure) {
  const int fd = m_fd;
  const CString& strDevice = m_strDevice;
  unsigned nSpeedValue = B9600;
  if (!FindTermiosSpeed(settings.dwBaudRate, nSpeedValue)) {
    strFailure.Format("%s: %u baud is not a rate the port can be set to", strDevice.GetString(),
                      static_cast<unsigned>(settings.dwBaudRate));
    return false;
  }
  const auto nSpeed = static_cast<speed_t>(nSpeedValue);
  struct termios tio {};
  if (::tcgetattr(fd, &tio) != 0) {
    strFailure = strDevice + ": cannot read the line settings: " + OsText(errno);
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | HUPCL;
  switch (settings.nDataBits) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    default:
      tio.c_cflag |= CS8;
      break;
  }
  if (settings.chParity == 'E') {
    tio.c_cflag |= PARENB;
  } else if (settings.chParity == 'O') {
    tio.c_cflag |= PARENB | PARODD;
  }
  if (settings.nStopBits != 0) {
    tio.c_cflag |= CSTOPB;
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // A read that waits (ReadSoon's, on the blocking descriptor) returns with the first
  // characters, or with none after VTIME tenths of a second. A non-blocking read is not
  // affected: it answers EAGAIN at once when nothing is there.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = kWaitReadTenths;
  ::cfsetispeed(&tio, nSpeed);
  ::cfsetospeed(&tio, nSpeed);
  CString strLine;
  strLine.Format("%u baud, %d data bits, parity %c, %s stop bits", static_cast<unsigned>(settings.dwBaudRate),
                 settings.nDataBits, settings.chParity, settings.nStopBits == 0 ? "1" : "2");
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    strFailure = strDevice + ": cannot set the line to " + strLine + ": " + OsText(errno);
    return false;
  }
  // tcsetattr succeeds when any part was taken; an adapter that cannot do the rest says so only
  // when asked. A pseudo-terminal is always 8 bits without parity, whatever it is told, and
  // passes every byte as it is: there the character format is not held against it.
  struct termios now {};
  if (::tcgetattr(fd, &now) != 0) {
    strFailure = strDevice + ": cannot read the line settings: " + OsText(errno);
    return false;
  }
  const tcflag_t nChecked = IsPseudoTerminal(fd) ? CSTOPB : (CSIZE | PARENB | PARODD | CSTOPB);
  if ((now.c_cflag & nChecked) != (tio.c_cflag & nChecked) || ::cfgetospeed(&now) != nSpeed) {
    strFailure = strDevice + ": the device does not take " + strLine;
    return false;
  }
  // Ready to send, for a sampler that watches DTR/RTS. Pseudo-terminals have no modem lines.
  int nLines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &nLines) != 0 && errno != ENOTTY && errno != EINVAL) {
    strFailure = strDevice + ": cannot raise DTR and RTS: " + OsText(errno);
    return false;
  }
  return true;
}

void CTermiosTransport::Close(const CSerialDeadline& deadline, CString& strFailure) {
  if (m_fd < 0) {
    return;
  }
  const int fd = m_fd;
  m_fd = -1;
  CloseWaitDescriptor();
  // A close with output pending waits for it (up to 30 s on a serial port whose flow control
  // holds it back): give it the time-out, then drop what is left.
  int nPending = 0;
  while (::ioctl(fd, TIOCOUTQ, &nPending) == 0 && nPending > 0 && !deadline.Passed()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, std::max(1, deadline.RemainingMilliseconds()))));
  }
  ::tcflush(fd, TCOFLUSH);
  // Without this, an exclusive pseudo-terminal that the far end keeps open could not be opened
  // again by anyone but root.
  ::ioctl(fd, TIOCNXCL);
  // The lock file goes before the descriptor: once the device is closed its name may be given
  // to another at once (a pseudo-terminal's number is), and a lock file still naming this live
  // process would keep the new one's opener out.
  m_lock.Release();
  // The descriptor is released whatever close says (EINTR and EIO included).
  if (::close(fd) != 0 && errno != EINTR) {
    strFailure = m_strDevice + ": closing reported " + OsText(errno);
  }
}

// ReadSoon's read failed: a line that has hung up raises the hang-up. A pseudo-terminal whose
// far end closes while the read waits answers it EIO, though the line then polls POLLHUP.
void CTermiosTransport::RaiseReadFailure(int nError) const {
  if (HasHungUp()) {
    RaiseHungUp(m_strDevice);
  }
  RaiseGone(m_strDevice, "read", nError);
}

TREVORA_HOT size_t CTermiosTransport::Read(char* pBuffer, size_t nSize) {
  ssize_t n = 0;
  do {
    n = ::read(m_fd, pBuffer, nSize);
  } while (n < 0 && errno == EINTR);
  return ReadResult(n, errno, m_strDevice);
}

TREVORA_HOT size_t CTermiosTransport::ReadSoon(char* pBuffer, size_t nSize, const CSerialDeadline& deadline) {
  // Only when the whole VTIME fits in what is left: the read cannot overrun the deadline.
  if (m_fdWait < 0 || deadline.RemainingMilliseconds() <= kWaitReadTenths * 100 + kWaitReadSlackMs) {
    return 0;
  }
  const ssize_t n = ::read(m_fdWait, pBuffer, nSize);
  if (n > 0) {
    return static_cast<size_t>(n);
  }
  // 0: nothing within VTIME, or a line that has hung up; -1 EINTR: a signal. The poll that
  // follows tells them apart and waits out the rest.
  if (n < 0 && IsGoneError(errno)) {
    RaiseReadFailure(errno);
  }
  return 0;
}

bool CTermiosTransport::HasHungUp() const { return m_fd >= 0 && PollsHungUp(m_fd, POLLIN); }

TREVORA_HOT bool CTermiosTransport::NothingWaiting() {
  // A device that has hung up (its far end closed, an adapter pulled) answers EIO here: the
  // read that follows then raises.
  int nWaiting = 0;
  return ::ioctl(m_fd, FIONREAD, &nWaiting) == 0 && nWaiting == 0;
}

namespace {
TREVORA_HOT long WriteToDevice(int fd, const char* p, size_t n) { return ::write(fd, p, n); }
}  // namespace

TREVORA_HOT void CTermiosTransport::WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) {
  WriteAllTo(m_fd, WriteToDevice, pData, nSize, deadline, dwTimeout, m_strDevice);
}
