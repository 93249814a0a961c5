/*
 * Keeps a port's settings and moves them between the object, the registry file and the next open.
 * The setters put values into the atomics of CImpl, where an open and the waits pick them up;
 * ViewRegistry passes the file's line settings through the same setters, so both ways in meet the
 * same checks. An open takes baud rate, stop bits and time-out from the object, so the file's
 * values for these count only if ViewRegistry ran before it. Device, data bits and parity come
 * from ChooseSerialPort, which reads the file afresh and touches no port object.
 */
#include "platform/serialport/CSerialComms.h"

#include <algorithm>

#include "platform/serialport/CSerialCommsImpl.h"
#include "platform/serialport/CTermiosTransport.h"
#include "platform/serialport/SerialSession.h"
#include "platform/serialport/SettingsRegistry.h"

// Works on a copy and writes chParity only on a match, so a caller's default survives a refusal. "
// Even " is trimmed and lowered to "even" and gives 'E'; an empty text matches nothing and gives
// FALSE.
BOOL ParseSerialParity(const CString& strText, char& chParity) {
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

CString ComPortDevice(int nPortIndex) {
  CString str;
  // The index must be at least 1, which both callers check first: 1 gives /dev/ttyS0, while 0
  // would give the name /dev/ttyS-1.
  str.Format("/dev/ttyS%d", nPortIndex - 1);
  return str;
}

CSerialComms::CSerialComms(const CString& strRegistryKey, int nPortIndex) : m_pImpl(new CImpl) {
  m_pImpl->strRegistryKey = strRegistryKey;
  m_pImpl->nPortIndex = nPortIndex;
}

CSerialComms::CSerialComms(int nPortIndex) : m_pImpl(new CImpl) { m_pImpl->nPortIndex = nPortIndex; }

CSerialComms::~CSerialComms() {
  // Must come before the delete, since closing takes the locks in CImpl and uses its transport.
  // During destruction the call reaches this class's CloseSerialPort, not an override in a derived
  // class.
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
  unsigned nSpeed = 0;
  // The lookup serves only as a test and nSpeed is dropped: a rate termios does not know is
  // refused here, with the old rate kept, instead of surfacing at the next open.
  if (!FindTermiosSpeed(dwBaudRate, nSpeed)) {
    return FALSE;
  }
  m_pImpl->dwBaudRate = dwBaudRate;
  return TRUE;
}

BOOL CSerialComms::WriteToRegistry() {
  // Cleared first, so that a notice from an earlier write is not taken for this one's.
  m_pImpl->strRegistryNotice.Empty();
  if (m_pImpl->strRegistryKey.IsEmpty()) {
    m_pImpl->strLastFailure = "cannot store the port's settings: the port has no registry key";
    return FALSE;
  }
  CSettingsRegistry registry;
  // The end-of-data character goes through unsigned char so that it is stored as 0 to 255. Where
  // char is signed, byte 0xFF would otherwise be written as -1, which ViewRegistry refuses.
  const CRegistryValues values = {
      CRegistryValue::Integer("BaudRate", m_pImpl->dwBaudRate.load()),
      CRegistryValue::Integer("StopBits", m_pImpl->nStopBits.load()),
      CRegistryValue::Integer("Timeout", m_pImpl->dwTimeout.load()),
      CRegistryValue::Integer("EndOfDataChar", static_cast<unsigned char>(m_pImpl->chEndOfData.load())),
  };
  if (!registry.WriteValues(m_pImpl->strRegistryKey, values)) {
    m_pImpl->strLastFailure = registry.GetLastFailure();
    registry.TellOnce("the line settings were not written to the registry (" + m_pImpl->strLastFailure +
                      "); the port opens with them all the same");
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
  // A bad value does not stop the loop: the port keeps its former setting and the remaining values
  // are still read. ChooseSerialPort is stricter and fails the open for a bad DataBits or Parity.
  for (const CRegistryValue& value : values) {
    const bool bInteger = value.m_nKind == CRegistryValue::kindInteger;
    const long long n = value.m_nInteger;
    // bKnown and bTaken together sort the outcome: taken values are counted, known but refused
    // ones are reported, and names that are not the port's are passed over silently.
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
      char chParity = 'N';
      bTaken = value.m_nKind == CRegistryValue::kindString && ParseSerialParity(value.m_strText, chParity);
      if (bTaken) {
        m_pImpl->chParity = chParity;
      }
    } else if (value.m_strName == "BaudRate") {
      // The range is checked before the cast, which would cut off the high bits: 4294976896 would
      // become 9600 and pass as a valid rate.
      bTaken = bInteger && n > 0 && n <= UINT32_MAX && SetBaudRate(static_cast<DWORD>(n));
    } else if (value.m_strName == "StopBits") {
      bTaken = bInteger && n >= 0 && n <= 2 && SetNumberOfStopBits(static_cast<int>(n));
    } else if (value.m_strName == "Timeout") {
      bTaken = bInteger && n >= 0 && n <= UINT32_MAX && SetTimeout(static_cast<DWORD>(n));
    } else if (value.m_strName == "EndOfDataChar") {
      // Undoes the unsigned char step of the write: 255 in the file becomes byte 0xFF again, and
      // 13 the carriage return.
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
      CRegistryValue::Integer("BaudRate", m_pImpl->dwBaudRate.load()),
      CRegistryValue::Integer("StopBits", m_pImpl->nStopBits.load()),
      CRegistryValue::Integer("Timeout", m_pImpl->dwTimeout.load()),
      CRegistryValue::Integer("EndOfDataChar", static_cast<unsigned char>(m_pImpl->chEndOfData.load())),
      CRegistryValue::Integer("DataBits", SerialDefaults::kDataBits),
      CRegistryValue::String("Parity", CString(SerialDefaults::kParity, 1)),
  };
  CRegistryValues missing;
  for (const CRegistryValue& value : defaults) {
    // Only the name is compared, so a value that is present but invalid counts as present and is
    // not replaced by a default.
    const bool bPresent = std::any_of(present.begin(), present.end(),
                                      [&](const CRegistryValue& old) { return old.m_strName == value.m_strName; });
    if (!bPresent) {
      missing.push_back(value);
    }
  }
  // Nothing to add, so the file is not written at all. With only BaudRate present, the other five
  // are written and the result is 5.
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

BOOL CSerialComms::IsPortOpen() const { return m_pImpl->bOpen.load() ? TRUE : FALSE; }

// A reference to the port's own string: its text changes with the next failure and it ends with
// the port, so copy it to keep it.
const CString& CSerialComms::GetLastFailure() const { return m_pImpl->strLastFailure; }

const CString& CSerialComms::GetLastRegistryNotice() const { return m_pImpl->strRegistryNotice; }

// For a closed port this follows the order ChooseSerialPort uses: the session's device, the file's
// Port, then the index. The file is read at each such call, unless the session names a device.
CString CSerialComms::GetPortName() const {
  if (IsPortOpen()) {
    // Written only by an open, before the port counts as open.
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
  // Without an index, what remains is the name last stored in the port, which is empty if there
  // has been none.
  return m_pImpl->nPortIndex >= 1 ? ComPortDevice(m_pImpl->nPortIndex) : m_pImpl->strPortName;
}

DWORD CSerialComms::GetBaudRate() const { return m_pImpl->dwBaudRate; }
DWORD CSerialComms::GetTimeout() const { return m_pImpl->dwTimeout; }
int CSerialComms::GetNumberOfStopBits() const { return m_pImpl->nStopBits; }
char CSerialComms::GetEndOfDataChar() const { return m_pImpl->chEndOfData; }
// Data bits and parity change here only when an open succeeds or ViewRegistry takes a value; a
// failed open leaves them alone.
int CSerialComms::GetDataBits() const { return m_pImpl->nDataBits; }
char CSerialComms::GetParity() const { return m_pImpl->chParity; }
const CString& CSerialComms::GetRegistryKey() const { return m_pImpl->strRegistryKey; }

// On FALSE, choice may be partly filled, for instance with a device but default data bits, so it
// is to be used only after TRUE. Without a key the file is not consulted and choice keeps its
// defaults, 8 data bits and 'N'.
BOOL ChooseSerialPort(const CString& strKey, int nPortIndex, CSerialPortChoice& choice, CString& strFailure) {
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
  // One read of the file for every value an open takes from it.
  CRegistryValues values;
  if (!registry.ReadValues(strKey, values)) {
    strFailure = registry.GetLastFailure();
    return FALSE;
  }
  // A device set for this run only comes before the file's Port; the rest still comes from the file.
  CString strPort = GetSessionPort(strKey);
  if (strPort.IsEmpty()) {
    // A failed find has two meanings, told apart by GetLastFailure: empty text means the key has
    // no Port and the index may stand in, any other text fails the open. DataBits and Parity are
    // handled the same way below.
    if (registry.FindString(strKey, values, "Port", strPort)) {
      strPort.TrimLeft();
      strPort.TrimRight();
    } else if (!registry.GetLastFailure().IsEmpty()) {
      strFailure = registry.GetLastFailure();
      return FALSE;
    }
  }
  // A Port of nothing but spaces has been trimmed to empty and counts as not set; with index 2 the
  // device is then /dev/ttyS1.
  if (!strPort.IsEmpty()) {
    choice.strDevice = strPort;
  } else if (nPortIndex >= 1) {
    choice.strDevice = ComPortDevice(nPortIndex);
  } else {
    strFailure =
        "no port configured: set Port under " + CSettingsRegistry::KeyToTableName(strKey) + " in " + registry.GetPath();
    return FALSE;
  }

  // Starts at the built-in 8, which stands when the key has no DataBits and passes the range check
  // below.
  long long nDataBits = SerialDefaults::kDataBits;
  if (!registry.FindInteger(strKey, values, "DataBits", nDataBits) && !registry.GetLastFailure().IsEmpty()) {
    strFailure = registry.GetLastFailure();
    return FALSE;
  }
  if (nDataBits < 5 || nDataBits > 8) {
    strFailure.Format("DataBits = %lld%s must be 5, 6, 7 or 8", nDataBits, strWhere.GetString());
    return FALSE;
  }
  choice.nDataBits = static_cast<int>(nDataBits);

  CString strParity;
  if (registry.FindString(strKey, values, "Parity", strParity)) {
    // A Parity that is present but not understood, an empty one included, fails the open instead
    // of falling back to 'N', so the line is not opened with a parity other than the one written.
    if (!ParseSerialParity(strParity, choice.chParity)) {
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

