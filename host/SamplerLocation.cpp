// Where the sampler is (the --port option, the registry's Port, the built-in simulator), its
// line as the link opened it, and what to do about a port that did not open.

#include <string>

#include "host/OpenFailureHint.h"
#include "host/SamplerHost.h"
#include "platform/serialport/NetworkPortName.h"
#include "platform/serialport/SettingsRegistry.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

namespace {

// The last resort of OpenFailureHint, appended only on its final return. $USER stays literal, so
// the user's own shell fills it in.
const char* const kDialoutHint =
    "opening a serial port needs the dialout group (sudo usermod -aG dialout $USER, then log in again)";

// Exact, case-sensitive search, so OpenFailureHint depends on the precise wording of the failure
// text.
bool Contains(const std::string& strText, const char* pszPart) { return strText.find(pszPart) != std::string::npos; }

}  // namespace

// What the user can do about a port that did not open, most likely cause first.
std::string OpenFailureHint(const std::string& strFailure, const std::string& strDevice) {
  std::string strHint;
  // Names with a network scheme leave first: advice about cables, groups and local port lists has
  // no bearing on a device server.
  if (NetworkSchemeOf(CString(strDevice.c_str())) != ENetworkScheme::None) {
    return "check that the device server is on and reachable and that HOST:PORT are its own; a port that\n"
           "passes bytes only is named tcp://, one that speaks Telnet with RFC 2217 rfc2217://";
  }
  // From here the first matching phrase decides. A phrase reworded where the failure is built
  // raises no error here; it just falls through to the general hint.
  if (Contains(strFailure, ": in use by ")) {
    strHint =
        "another program holds the port: another trevora, a terminal program (minicom, screen, picocom) or\n"
        "ModemManager; end it and try again (`trevora ports` and `fuser -v " +
        strDevice + "` show who holds it)\n";
    // Returns early because the port is known to be held, so the dialout advice at the end would
    // mislead.
    return strHint + kListHint;
  } else if (Contains(strFailure, "permission denied")) {
    strHint =
        "add the user to the dialout group (sudo usermod -aG dialout $USER), log out and in again, and\n"
        "check with `id -nG`\n";
  } else if (Contains(strFailure, ": not a serial port")) {
    // A folder, a file or a pseudo-terminal's master: no group would make it a sampler's port.
    return std::string(
               "name the serial device the sampler's cable is on (/dev/ttyUSB0, /dev/ttyS0, a "
               "/dev/serial/by-id name)\n") +
           kListHint;
  } else if (Contains(strFailure, " under [")) {
    // The fault is a registry value, not the device, so neither the port list nor the dialout
    // advice follows.
    return "correct that value in the registry file (docs/registry-file.md describes the keys)";
  } else if (Contains(strFailure, "no such device")) {
    strHint =
        "check the cable and that the USB adapter is plugged in; a /dev/serial/by-id name stays the same\n"
        "when the adapter comes back under another /dev/ttyUSB number\n";
  }
  // Reached by the permission and missing-device cases, and by a failure no phrase matched;
  // strHint is then empty and only the general advice remains.
  return strHint + kListHint + ";\n" + kDialoutHint;
}

// The simulator case leaves the switch and shares the final return, so a value outside the
// enumerators still gives a valid string.
const char* CSamplerLocation::SourceName() const {
  switch (m_eSource) {
    case ESamplerSource::Option:
      return "option";
    case ESamplerSource::Registry:
      return "registry";
    case ESamplerSource::Simulator:
      break;
  }
  return "simulator";
}

std::string CSamplerLocation::Describe() const {
  switch (m_eSource) {
    case ESamplerSource::Option:
      return "--port";
    case ESamplerSource::Registry:
      return "Port under " + CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str() + " in " + m_strRegistryPath;
    case ESamplerSource::Simulator:
      break;
  }
  return "the built-in simulated sampler";
}

std::string CSamplerLine::Describe() const {
  // The chain starts with a std::string, so m_chParity is appended as a character and not added as
  // a number: 8, 'N' and 1 give "8N1".
  std::string strText = std::to_string(m_ulBaudRate) + " baud " + std::to_string(m_nDataBits) + m_chParity +
                        std::to_string(m_nStopBits) + ", time-out ";
  // Whole seconds are shown as seconds, the rest in milliseconds: 4000 gives "4 s", 1500 gives
  // "1500 ms", 0 gives "0 s".
  if (m_ulTimeoutMs % 1000 == 0) {
    return strText + std::to_string(m_ulTimeoutMs / 1000) + " s";
  }
  return strText + std::to_string(m_ulTimeoutMs) + " ms";
}

// The first source that applies wins, and bSimulator outranks even a given port. The registry
// value is read only when neither is given, so an unreadable file does not stop a run that names
// its device.
CSamplerLocation FindSampler(const std::string& strPortOption, bool bSimulator) {
  CSamplerLocation location;
  CSettingsRegistry registry;
  location.m_strRegistryPath = registry.GetPath().Str();
  if (bSimulator) {
    location.m_eSource = ESamplerSource::Simulator;
    // Tells a simulator that was asked for from the fallback at the end, which leaves this flag
    // false.
    location.m_bForcedSimulator = true;
    return location;
  }
  if (!strPortOption.empty()) {
    location.m_eSource = ESamplerSource::Option;
    location.m_strDevice = strPortOption;
    return location;
  }
  CString strPort;
  // Three results: a non-blank Port is used; a blank or absent one falls through to the simulator;
  // a failed read with a recorded failure throws, so a broken file is not mistaken for one without
  // a Port.
  if (registry.ReadString(kTalvaneRegistryKey, "Port", strPort)) {
    strPort.TrimLeft();
    strPort.TrimRight();
    if (!strPort.IsEmpty()) {
      location.m_eSource = ESamplerSource::Registry;
      location.m_strDevice = strPort.Str();
      return location;
    }
  } else if (!registry.GetLastFailure().IsEmpty()) {
    // Nothing has written the file yet in this run: stop before the module would replace it.
    throw CHostError(EHostError::Port,
                     "the registry file does not read: " + std::string(registry.GetLastFailure().GetString()),
                     "correct it (docs/registry-file.md describes it), or point --registry FILE elsewhere");
  }
  location.m_eSource = ESamplerSource::Simulator;
  return location;
}
