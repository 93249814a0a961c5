#include "platform/serialport/CSerialComms.h"

#include "platform/serialport/SerialSession.h"
#include "platform/serialport/SettingsRegistry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr DWORD kDefaultBaudRate = 9600;
constexpr DWORD kDefaultTimeout = 1000;
constexpr char kDefaultEndOfData = '\r';
constexpr int kDefaultDataBits = 8;
constexpr char kDefaultParity = 'N';
// One read takes at most this much, which bounds what the receive buffer holds beyond a line.
constexpr size_t kReadChunk = 512;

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

bool FindSpeed(DWORD dwRate, speed_t& nSpeed) {
  for (const CBaudRate& rate : kBaudRates) {
    if (rate.dwRate == dwRate) {
      nSpeed = rate.nSpeed;
      return true;
    }
  }
  return false;
}

CString OsText(int nError) {
  char buffer[256];
  return CString(strerror_r(nError, buffer, sizeof buffer));
}

// The time left of one wait, on the monotonic clock, so that a change of the wall clock or a
// line that keeps dribbling cannot stretch it.
class CDeadline {
 public:
  explicit CDeadline(DWORD dwMilliseconds)
      : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(dwMilliseconds))) {}

  bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

  // Rounded up, so that a poll never wakes before the deadline and loops for nothing.
  int RemainingMilliseconds() const {
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  std::chrono::steady_clock::time_point m_end;
};

BOOL ParseParity(const CString& strText, char& chParity) {
  CString str = strText;
  str.TrimLeft();
  str.TrimRight();
  str.MakeLower();
  if (str == "n" || str == "none") {
    chParity = 'N';
  } else if (str == "e" || str == "even") {
    chParity = 'E';
  } else if (str == "o" || str == "odd") {
    chParity = 'O';
  } else {
    return FALSE;
  }
  return TRUE;
}

// The slave side of a Unix 98 pseudo-terminal (majors 136 to 143).
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

CString ComPortDevice(int nPortIndex) {
  CString str;
  str.Format("/dev/ttyS%d", nPortIndex - 1);
  return str;
}

[[noreturn]] void RaiseHungUp(const CString& strDevice) {
  throw new CSerialPortException(strDevice,
                                 "the device hung up (USB adapter unplugged, cable pulled or the far end closed)");
}

[[noreturn]] void RaiseGone(const CString& strDevice, const char* pszDoing, int nError) {
  throw new CSerialPortException(strDevice, CString("the device is gone (") + pszDoing + ": " + OsText(nError) + ")");
}

[[noreturn]] void RaiseEvents(const CString& strDevice, short nEvents) {
  if ((nEvents & POLLNVAL) != 0) {
    throw new CSerialPortException(strDevice, "the port's descriptor is no longer valid");
  }
  if ((nEvents & POLLHUP) != 0) {
    RaiseHungUp(strDevice);
  }
  throw new CSerialPortException(strDevice, "the device reports an error");
}

bool IsGoneError(int nError) { return nError != EAGAIN && nError != EWOULDBLOCK && nError != EINTR; }

// The events that came before the deadline, 0 when none did.
short WaitForEvents(int fd, short nEvents, const CDeadline& deadline, const CString& strDevice) {
  while (true) {
    struct pollfd entry {
      fd, nEvents, 0
    };
    const int n = ::poll(&entry, 1, deadline.RemainingMilliseconds());
    if (n > 0) {
      return entry.revents;
    }
    if (n == 0) {
      if (deadline.Passed()) {
        return 0;
      }
      continue;
    }
    if (errno != EINTR) {
      RaiseGone(strDevice, "poll", errno);
    }
  }
}

}  // namespace

struct CSerialComms::CImpl {
  CString strRegistryKey;
  int nPortIndex = 0;

  DWORD dwBaudRate = kDefaultBaudRate;
  int nStopBits = 0;
  DWORD dwTimeout = kDefaultTimeout;
  char chEndOfData = kDefaultEndOfData;
  int nDataBits = kDefaultDataBits;
  char chParity = kDefaultParity;

  CString strPortName;
  CString strLastFailure;
  CString strRegistryNotice;

  // What has been read from the device and not yet taken. The unread part starts at nReadPos;
  // its last nPartial characters are a line whose end has not come yet. bOverflow: that line
  // has reached kMaxLineLength, and what follows up to its end-of-data character is dropped.
  std::string received;
  size_t nReadPos = 0;
  size_t nPartial = 0;
  bool bOverflow = false;
  // The end-of-data character that nPartial was counted against.
  char chCountedEndOfData = kDefaultEndOfData;

  size_t Unread() const { return received.size() - nReadPos; }

  void ClearReceived() {
    received.clear();
    nReadPos = 0;
    nPartial = 0;
    bOverflow = false;
  }

  // The end-of-data character was changed with characters waiting: count the open line again.
  void RecountPartial() {
    if (chCountedEndOfData == chEndOfData) {
      return;
    }
    chCountedEndOfData = chEndOfData;
    const size_t at = received.rfind(chEndOfData);
    nPartial = (at == std::string::npos || at < nReadPos) ? Unread() : received.size() - at - 1;
    bOverflow = false;
  }

  void Absorb(const char* p, size_t n) {
    RecountPartial();
    for (size_t i = 0; i < n; ++i) {
      const char ch = p[i];
      if (ch == chEndOfData) {
        received += ch;
        nPartial = 0;
        bOverflow = false;
      } else if (bOverflow) {
        // the rest of an over-long line
      } else if (nPartial >= static_cast<size_t>(kMaxLineLength)) {
        bOverflow = true;
      } else {
        received += ch;
        ++nPartial;
      }
    }
  }

  void Compact() {
    if (nReadPos == received.size()) {
      received.clear();
      nReadPos = 0;
    } else if (nReadPos >= static_cast<size_t>(kMaxLineLength)) {
      received.erase(0, nReadPos);
      nReadPos = 0;
    }
  }

  char TakeChar() {
    if (Unread() <= nPartial && nPartial > 0) {
      --nPartial;
    }
    const char ch = received[nReadPos++];
    Compact();
    return ch;
  }

  // Reads what is waiting, without waiting: true when characters came (into the receive
  // buffer, or onto pRaw). A read of nothing at all (end of file) or an I/O error means the
  // device has gone.
  bool ReadWaiting(int fd, std::string* pRaw = nullptr) {
    char buffer[kReadChunk];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        if (pRaw != nullptr) {
          pRaw->append(buffer, static_cast<size_t>(n));
        } else {
          Absorb(buffer, static_cast<size_t>(n));
        }
        return true;
      }
      if (n == 0) {
        RaiseHungUp(strPortName);
      }
      if (errno == EINTR) {
        continue;
      }
      if (IsGoneError(errno)) {
        RaiseGone(strPortName, "read", errno);
      }
      return false;
    }
  }

  // Waits for characters until the deadline: false when none came. Raises when the device
  // hangs up or fails meanwhile.
  bool WaitForCharacters(int fd, const CDeadline& deadline) {
    const short nEvents = WaitForEvents(fd, POLLIN, deadline, strPortName);
    if (nEvents == 0) {
      return false;
    }
    if (ReadWaiting(fd)) {
      return true;
    }
    if ((nEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      RaiseEvents(strPortName, nEvents);
    }
    return false;
  }

  bool TakeLine(std::string& line) {
    RecountPartial();
    const size_t nComplete = Unread() - nPartial;
    if (nComplete == 0) {
      return false;
    }
    const size_t at = received.find(chEndOfData, nReadPos);
    line.assign(received, nReadPos, at - nReadPos);
    nReadPos = at + 1;
    Compact();
    return true;
  }
};

CSerialComms::CSerialComms(const CString& strRegistryKey, int nPortIndex) : m_pImpl(new CImpl) {
  m_pImpl->strRegistryKey = strRegistryKey;
  m_pImpl->nPortIndex = nPortIndex;
}

CSerialComms::CSerialComms(int nPortIndex) : m_pImpl(new CImpl) { m_pImpl->nPortIndex = nPortIndex; }

CSerialComms::~CSerialComms() {
  CloseSerialPort();
  delete m_pImpl;
}

BOOL CSerialComms::SetEndOfDataChar(char chEndOfData) {
  m_pImpl->chEndOfData = chEndOfData;
  return TRUE;
}

BOOL CSerialComms::SetTimeout(DWORD dwMilliseconds) {
  m_pImpl->dwTimeout = dwMilliseconds;
  return TRUE;
}

BOOL CSerialComms::SetNumberOfStopBits(int nStopBits) {
  if (nStopBits < 0 || nStopBits > 2) {
    return FALSE;
  }
  m_pImpl->nStopBits = nStopBits;
  return TRUE;
}

BOOL CSerialComms::SetBaudRate(DWORD dwBaudRate) {
  speed_t nSpeed = 0;
  if (!FindSpeed(dwBaudRate, nSpeed)) {
    return FALSE;
  }
  m_pImpl->dwBaudRate = dwBaudRate;
  return TRUE;
}

BOOL CSerialComms::WriteToRegistry() {
  m_pImpl->strRegistryNotice.Empty();
  if (m_pImpl->strRegistryKey.IsEmpty()) {
    m_pImpl->strLastFailure = "cannot store the port's settings: the port has no registry key";
    return FALSE;
  }
  CSettingsRegistry registry;
  const CRegistryValues values = {
      CRegistryValue::Integer("BaudRate", m_pImpl->dwBaudRate),
      CRegistryValue::Integer("StopBits", m_pImpl->nStopBits),
      CRegistryValue::Integer("Timeout", m_pImpl->dwTimeout),
      CRegistryValue::Integer("EndOfDataChar", static_cast<unsigned char>(m_pImpl->chEndOfData)),
  };
  if (!registry.WriteValues(m_pImpl->strRegistryKey, values)) {
    m_pImpl->strLastFailure = registry.GetLastFailure();
    return FALSE;
  }
  m_pImpl->strRegistryNotice = registry.GetLastNotice();
  return TRUE;
}

UINT CSerialComms::ViewRegistry() {
  if (m_pImpl->strRegistryKey.IsEmpty()) {
    return 0;
  }
  CSettingsRegistry registry;
  CRegistryValues values;
  if (!registry.ReadValues(m_pImpl->strRegistryKey, values)) {
    m_pImpl->strLastFailure = registry.GetLastFailure();
    return 0;
  }
  const CString strWhere =
      " under " + CSettingsRegistry::KeyToTableName(m_pImpl->strRegistryKey) + " in " + registry.GetPath();
  UINT nFound = 0;
  for (const CRegistryValue& value : values) {
    const bool bInteger = value.m_nKind == CRegistryValue::kindInteger;
    const long long n = value.m_nInteger;
    bool bKnown = true;
    bool bTaken = false;
    if (value.m_strName == "Port") {
      if (value.m_nKind == CRegistryValue::kindString && !value.m_strText.IsEmpty()) {
        m_pImpl->strPortName = value.m_strText;
        bTaken = true;
      }
    } else if (value.m_strName == "DataBits") {
      if (bInteger && n >= 5 && n <= 8) {
        m_pImpl->nDataBits = static_cast<int>(n);
        bTaken = true;
      }
    } else if (value.m_strName == "Parity") {
      bTaken = value.m_nKind == CRegistryValue::kindString && ParseParity(value.m_strText, m_pImpl->chParity);
    } else if (value.m_strName == "BaudRate") {
      bTaken = bInteger && n > 0 && n <= UINT32_MAX && SetBaudRate(static_cast<DWORD>(n));
    } else if (value.m_strName == "StopBits") {
      bTaken = bInteger && n >= 0 && n <= 2 && SetNumberOfStopBits(static_cast<int>(n));
    } else if (value.m_strName == "Timeout") {
      bTaken = bInteger && n >= 0 && n <= UINT32_MAX && SetTimeout(static_cast<DWORD>(n));
    } else if (value.m_strName == "EndOfDataChar") {
      bTaken = bInteger && n >= 0 && n <= 255 && SetEndOfDataChar(static_cast<char>(n));
    } else {
      bKnown = false;
    }
    if (bTaken) {
      ++nFound;
    } else if (bKnown) {
      m_pImpl->strLastFailure = value.m_strName + " = " + value.m_strText + strWhere + " is not a valid setting";
    }
  }
  return nFound;
}

UINT CSerialComms::SetupRegistry() {
  if (m_pImpl->strRegistryKey.IsEmpty()) {
    m_pImpl->strLastFailure = "cannot store the port's settings: the port has no registry key";
    return 0;
  }
  CSettingsRegistry registry;
  CRegistryValues present;
  if (!registry.ReadValues(m_pImpl->strRegistryKey, present)) {
    m_pImpl->strLastFailure = registry.GetLastFailure();
    return 0;
  }
  const CRegistryValues defaults = {
      CRegistryValue::Integer("BaudRate", m_pImpl->dwBaudRate),
      CRegistryValue::Integer("StopBits", m_pImpl->nStopBits),
      CRegistryValue::Integer("Timeout", m_pImpl->dwTimeout),
      CRegistryValue::Integer("EndOfDataChar", static_cast<unsigned char>(m_pImpl->chEndOfData)),
      CRegistryValue::Integer("DataBits", kDefaultDataBits),
      CRegistryValue::String("Parity", CString(kDefaultParity, 1)),
  };
  CRegistryValues missing;
  for (const CRegistryValue& value : defaults) {
    const bool bPresent = std::any_of(present.begin(), present.end(),
                                      [&](const CRegistryValue& old) { return old.m_strName == value.m_strName; });
    if (!bPresent) {
      missing.push_back(value);
    }
  }
  if (missing.empty()) {
    return 0;
  }
  if (!registry.WriteValues(m_pImpl->strRegistryKey, missing)) {
    m_pImpl->strLastFailure = registry.GetLastFailure();
    return 0;
  }
  m_pImpl->strRegistryNotice = registry.GetLastNotice();
  return static_cast<UINT>(missing.size());
}

BOOL CSerialComms::IsPortOpen() const { return m_hFile != hFileNull ? TRUE : FALSE; }

const CString& CSerialComms::GetLastFailure() const { return m_pImpl->strLastFailure; }

const CString& CSerialComms::GetLastRegistryNotice() const { return m_pImpl->strRegistryNotice; }

int CSerialComms::GetBufferedCount() const { return static_cast<int>(m_pImpl->Unread()); }

CString CSerialComms::GetPortName() const {
  if (IsPortOpen()) {
    return m_pImpl->strPortName;
  }
  if (!m_pImpl->strRegistryKey.IsEmpty()) {
    const CString strSessionPort = GetSessionPort(m_pImpl->strRegistryKey);
    if (!strSessionPort.IsEmpty()) {
      return strSessionPort;
    }
    CSettingsRegistry registry;
    CString strPort;
    if (registry.ReadString(m_pImpl->strRegistryKey, "Port", strPort) && !strPort.IsEmpty()) {
      return strPort;
    }
  }
  return m_pImpl->nPortIndex >= 1 ? ComPortDevice(m_pImpl->nPortIndex) : m_pImpl->strPortName;
}

DWORD CSerialComms::GetBaudRate() const { return m_pImpl->dwBaudRate; }
DWORD CSerialComms::GetTimeout() const { return m_pImpl->dwTimeout; }
int CSerialComms::GetNumberOfStopBits() const { return m_pImpl->nStopBits; }
char CSerialComms::GetEndOfDataChar() const { return m_pImpl->chEndOfData; }
int CSerialComms::GetDataBits() const { return m_pImpl->nDataBits; }
char CSerialComms::GetParity() const { return m_pImpl->chParity; }
const CString& CSerialComms::GetRegistryKey() const { return m_pImpl->strRegistryKey; }

namespace {

// Port, DataBits and Parity of the key, as the next open uses them.
struct CPortChoice {
  CString strDevice;
  int nDataBits = kDefaultDataBits;
  char chParity = kDefaultParity;
};

BOOL ChoosePort(const CString& strKey, int nPortIndex, CPortChoice& choice, CString& strFailure) {
  if (strKey.IsEmpty()) {
    if (nPortIndex < 1) {
      strFailure = "no port configured: the port has neither a registry key nor a port number";
      return FALSE;
    }
    choice.strDevice = ComPortDevice(nPortIndex);
    return TRUE;
  }
  CSettingsRegistry registry;
  const CString strWhere = " under " + CSettingsRegistry::KeyToTableName(strKey) + " in " + registry.GetPath();
  // A device set for this run only comes before the file's Port; the rest still comes from the file.
  CString strPort = GetSessionPort(strKey);
  if (strPort.IsEmpty()) {
    if (registry.ReadString(strKey, "Port", strPort)) {
      strPort.TrimLeft();
      strPort.TrimRight();
    } else if (!registry.GetLastFailure().IsEmpty()) {
      strFailure = registry.GetLastFailure();
      return FALSE;
    }
  }
  if (!strPort.IsEmpty()) {
    choice.strDevice = strPort;
  } else if (nPortIndex >= 1) {
    choice.strDevice = ComPortDevice(nPortIndex);
  } else {
    strFailure =
        "no port configured: set Port under " + CSettingsRegistry::KeyToTableName(strKey) + " in " + registry.GetPath();
    return FALSE;
  }

  long long nDataBits = kDefaultDataBits;
  if (!registry.ReadInteger(strKey, "DataBits", nDataBits) && !registry.GetLastFailure().IsEmpty()) {
    strFailure = registry.GetLastFailure();
    return FALSE;
  }
  if (nDataBits < 5 || nDataBits > 8) {
    strFailure.Format("DataBits = %lld%s must be 5, 6, 7 or 8", nDataBits, strWhere.GetString());
    return FALSE;
  }
  choice.nDataBits = static_cast<int>(nDataBits);

  CString strParity;
  if (registry.ReadString(strKey, "Parity", strParity)) {
    if (!ParseParity(strParity, choice.chParity)) {
      strFailure =
          "Parity = \"" + strParity + "\"" + strWhere + " must be \"N\", \"E\", \"O\", \"none\", \"even\" or \"odd\"";
      return FALSE;
    }
  } else if (!registry.GetLastFailure().IsEmpty()) {
    strFailure = registry.GetLastFailure();
    return FALSE;
  }
  return TRUE;
}

CString OpenFailure(const CString& strDevice, int nError) {
  switch (nError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return strDevice + ": no such device (is the sampler's USB adapter plugged in? `trevora ports` lists the ports)";
    case EACCES:
    case EPERM:
      return strDevice + ": permission denied: is the user in the dialout group?";
    case EBUSY:
    case EWOULDBLOCK:
      return strDevice + ": in use by another process";
    case EISDIR:
      return strDevice + ": not a serial port (it is a folder)";
    default:
      return strDevice + ": " + OsText(nError);
  }
}

}  // namespace

BOOL CSerialComms::OpenSerialPort() {
  if (IsPortOpen()) {
    return TRUE;
  }
  CImpl& impl = *m_pImpl;
  CPortChoice choice;
  if (!ChoosePort(impl.strRegistryKey, impl.nPortIndex, choice, impl.strLastFailure)) {
    return FALSE;
  }
  const CString& strDevice = choice.strDevice;
  impl.strPortName = strDevice;
  speed_t nSpeed = B9600;
  if (!FindSpeed(impl.dwBaudRate, nSpeed)) {
    impl.strLastFailure.Format("%s: %u baud is not a rate the port can be set to", strDevice.GetString(),
                               static_cast<unsigned>(impl.dwBaudRate));
    return FALSE;
  }

  int fd = -1;
  do {
    fd = ::open(strDevice, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    impl.strLastFailure = OpenFailure(strDevice, errno);
    return FALSE;
  }
  auto fail = [&](const CString& strReason) {
    ::close(fd);
    impl.strLastFailure = strReason;
    return FALSE;
  };
  if (!::isatty(fd)) {
    return fail(strDevice + ": not a serial port (not a terminal device)");
  }
  // flock keeps out every other opener that plays by the same rules, root included; TIOCEXCL
  // keeps out the programs that do not look at locks (but not root).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int nError = errno;
    return fail(nError == EWOULDBLOCK ? OpenFailure(strDevice, EBUSY)
                                      : strDevice + ": cannot lock the port: " + OsText(nError));
  }
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    return fail(strDevice + ": cannot take the port for this process alone: " + OsText(errno));
  }

  struct termios tio {};
  if (::tcgetattr(fd, &tio) != 0) {
    return fail(strDevice + ": cannot read the line settings: " + OsText(errno));
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | HUPCL;
  switch (choice.nDataBits) {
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
  if (choice.chParity == 'E') {
    tio.c_cflag |= PARENB;
  } else if (choice.chParity == 'O') {
    tio.c_cflag |= PARENB | PARODD;
  }
  if (impl.nStopBits != 0) {
    tio.c_cflag |= CSTOPB;
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, nSpeed);
  ::cfsetospeed(&tio, nSpeed);
  CString strLine;
  strLine.Format("%u baud, %d data bits, parity %c, %s stop bits", static_cast<unsigned>(impl.dwBaudRate),
                 choice.nDataBits, choice.chParity, impl.nStopBits == 0 ? "1" : "2");
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    return fail(strDevice + ": cannot set the line to " + strLine + ": " + OsText(errno));
  }
  // tcsetattr succeeds when any part was taken; an adapter that cannot do the rest says so only
  // when asked. A pseudo-terminal is always 8 bits without parity, whatever it is told, and
  // passes every byte as it is: there the character format is not held against it.
  struct termios now {};
  if (::tcgetattr(fd, &now) != 0) {
    return fail(strDevice + ": cannot read the line settings: " + OsText(errno));
  }
  const tcflag_t nChecked = IsPseudoTerminal(fd) ? CSTOPB : (CSIZE | PARENB | PARODD | CSTOPB);
  if ((now.c_cflag & nChecked) != (tio.c_cflag & nChecked) || ::cfgetospeed(&now) != nSpeed) {
    return fail(strDevice + ": the device does not take " + strLine);
  }
  // Ready to send, for a sampler that watches DTR/RTS. Pseudo-terminals have no modem lines.
  int nLines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &nLines) != 0 && errno != ENOTTY && errno != EINVAL) {
    return fail(strDevice + ": cannot raise DTR and RTS: " + OsText(errno));
  }
  // What came in before the port was ours is not an answer to anything we send.
  ::tcflush(fd, TCIFLUSH);

  m_hFile = fd;
  m_bCloseOnDelete = TRUE;
  m_strFileName = strDevice;
  impl.nDataBits = choice.nDataBits;
  impl.chParity = choice.chParity;
  impl.ClearReceived();
  impl.chCountedEndOfData = impl.chEndOfData;
  impl.strLastFailure.Empty();
  return TRUE;
}

BOOL CSerialComms::CloseSerialPort() {
  if (!IsPortOpen()) {
    return TRUE;
  }
  const int fd = m_hFile;
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_pImpl->ClearReceived();

  // A close with output pending waits for it (up to 30 s on a serial port whose flow control
  // holds it back): give it the time-out, then drop what is left.
  const CDeadline deadline(m_pImpl->dwTimeout);
  int nPending = 0;
  while (::ioctl(fd, TIOCOUTQ, &nPending) == 0 && nPending > 0 && !deadline.Passed()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, std::max(1, deadline.RemainingMilliseconds()))));
  }
  ::tcflush(fd, TCOFLUSH);
  // Without this, an exclusive pseudo-terminal that the far end keeps open could not be opened
  // again by anyone but root.
  ::ioctl(fd, TIOCNXCL);
  // The descriptor is released whatever close says (EINTR and EIO included).
  if (::close(fd) != 0 && errno != EINTR) {
    m_pImpl->strLastFailure = m_pImpl->strPortName + ": closing reported " + OsText(errno);
  }
  return TRUE;
}

void CSerialComms::Close() { CloseSerialPort(); }

namespace {

// Every character goes out, or the call raises: a port that takes nothing within the time-out
// (flow control holding it, a line that is gone) is as good as gone for the caller.
void WriteAll(int fd, const char* p, size_t nCount, DWORD dwTimeout, const CString& strDevice) {
  const CDeadline deadline(dwTimeout);
  const size_t nTotal = nCount;
  while (nCount > 0) {
    const ssize_t n = ::write(fd, p, nCount);
    if (n > 0) {
      p += n;
      nCount -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && IsGoneError(errno)) {
      RaiseGone(strDevice, "write", errno);
    }
    const short nEvents = WaitForEvents(fd, POLLOUT, deadline, strDevice);
    if (nEvents == 0) {
      CString strWhat;
      strWhat.Format("could not send %zu of %zu characters within %u ms (is the line held by flow control?)", nCount,
                     nTotal, static_cast<unsigned>(dwTimeout));
      throw new CSerialPortException(strDevice, strWhat);
    }
    if ((nEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (nEvents & POLLOUT) == 0) {
      RaiseEvents(strDevice, nEvents);
    }
  }
}

}  // namespace

BOOL CSerialComms::WriteChar(char ch) {
  if (!IsPortOpen()) {
    m_pImpl->strLastFailure = "cannot write: the port is not open";
    return FALSE;
  }
  WriteAll(m_hFile, &ch, 1, m_pImpl->dwTimeout, m_pImpl->strPortName);
  ReportSerialTraffic(ESerialTraffic::Written, m_pImpl->strPortName, CString(ch, 1));
  return TRUE;
}

BOOL CSerialComms::WriteString(CString strText, int nLength) {
  if (!IsPortOpen()) {
    m_pImpl->strLastFailure = "cannot write: the port is not open";
    return FALSE;
  }
  const int nCount = std::clamp(nLength, 0, strText.GetLength());
  WriteAll(m_hFile, strText.GetString(), static_cast<size_t>(nCount), m_pImpl->dwTimeout, m_pImpl->strPortName);
  ReportSerialTraffic(ESerialTraffic::Written, m_pImpl->strPortName,
                      nCount == strText.GetLength() ? strText : strText.Left(nCount));
  return TRUE;
}

BOOL CSerialComms::WriteString(CString strText) {
  const int nLength = strText.GetLength();
  return WriteString(std::move(strText), nLength);
}

char CSerialComms::ReadChar() {
  if (!IsPortOpen()) {
    return 0;
  }
  CImpl& impl = *m_pImpl;
  if (impl.Unread() == 0) {
    // Nothing of a line is held back any more, so nothing is dropped from what comes now.
    impl.ClearReceived();
    if (!impl.ReadWaiting(m_hFile)) {
      return 0;
    }
  }
  return impl.TakeChar();
}

CString CSerialComms::ReadString() {
  if (!IsPortOpen()) {
    return CString();
  }
  CImpl& impl = *m_pImpl;
  std::string text = impl.received.substr(impl.nReadPos);
  impl.ClearReceived();
  while (text.size() < static_cast<size_t>(kMaxReadString) && impl.ReadWaiting(m_hFile, &text)) {
  }
  if (text.size() > static_cast<size_t>(kMaxReadString)) {
    impl.Absorb(text.data() + kMaxReadString, text.size() - kMaxReadString);
    text.resize(kMaxReadString);
  }
  return CString(std::string_view(text));
}

char CSerialComms::WaitForIncomingChar() {
  if (!IsPortOpen()) {
    return 0;
  }
  CImpl& impl = *m_pImpl;
  const CDeadline deadline(impl.dwTimeout);
  while (impl.Unread() == 0) {
    // Nothing of a line is held back, so nothing that comes now is dropped.
    impl.ClearReceived();
    if (impl.ReadWaiting(m_hFile)) {
      break;
    }
    if (deadline.Passed()) {
      return 0;
    }
    impl.WaitForCharacters(m_hFile, deadline);
  }
  return impl.TakeChar();
}

CString CSerialComms::WaitForIncomingString() {
  if (!IsPortOpen()) {
    return CString();
  }
  CImpl& impl = *m_pImpl;
  const CDeadline deadline(impl.dwTimeout);
  std::string line;
  bool bLine = false;
  while (!(bLine = impl.TakeLine(line))) {
    if (deadline.Passed()) {
      // A line that is there already counts, even at the deadline; one more read is all it
      // costs, however busy the line.
      impl.ReadWaiting(m_hFile);
      bLine = impl.TakeLine(line);
      break;
    }
    // Wait first: right after a command is written its answer is not there yet, and a read
    // would only find nothing.
    if (impl.WaitForCharacters(m_hFile, deadline)) {
      impl.ReadWaiting(m_hFile);
    }
  }
  const CString strLine(std::string_view{line});
  ReportSerialTraffic(bLine ? ESerialTraffic::Received : ESerialTraffic::TimedOut, impl.strPortName, strLine);
  return strLine;
}
