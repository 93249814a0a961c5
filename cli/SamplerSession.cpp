/*
 * Finds the sampler to talk to, opens the link to it and puts everything back afterwards. Open
 * asks FindSampler for the device, starts the simulated sampler if that was the answer, names the
 * port for the session, installs the display's handlers and only then initialises communication.
 * The steps share process-wide settings, namely the session port and the two handlers, so Close
 * has to undo what Open changed. Flags and pointers record how far Open got, which lets Close
 * clean up after a failure halfway.
 */
#include "cli/SamplerSession.h"

#include "autosampler/CTrevoraAutoSampler.h"
#include "cli/ExchangeDisplay.h"
#include "cli/ExitCodes.h"
#include "platform/serialport/SerialSession.h"
#include "platform/serialport/SettingsRegistry.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "simulator/CSimulatedSampler.h"

namespace {

const char* const kListHint =
    "`trevora ports` lists the serial ports of this machine, `trevora config --port DEVICE` sets the one to use";
const char* const kDialoutHint =
    "opening a serial port needs the dialout group (sudo usermod -aG dialout $USER, then log in again)";

bool Contains(const std::string& strText, const char* pszPart) { return strText.find(pszPart) != std::string::npos; }

// What the user can do about a port that did not open, most likely cause first.
std::string OpenFailureHint(const std::string& strFailure, const std::string& strDevice) {
  // Recognises the cause by words in the failure text, matching case. If that wording changes
  // where it is produced, the match is lost without an error and the user gets only the general
  // advice at the end.
  std::string strHint;
  if (Contains(strFailure, "in use by another process")) {
    strHint =
        "another program holds the port: another trevora, a terminal program (minicom, screen, picocom) or\n"
        "ModemManager; end it and try again (`fuser -v " +
        strDevice + "` shows who holds it)\n";
    // Returns without the dialout advice, since group membership does not help when another
    // program has the port.
    return strHint + kListHint;
  } else if (Contains(strFailure, "permission denied")) {
    strHint =
        "add the user to the dialout group (sudo usermod -aG dialout $USER), log out and in again, and\n"
        "check with `id -nG`\n";
  } else if (Contains(strFailure, " under [")) {
    // A bad registry value is cured only in that file, so neither the port list nor the dialout
    // advice is added.
    return "correct that value in the registry file (docs/registry-file.md describes the keys)";
  } else if (Contains(strFailure, "no such device")) {
    strHint =
        "check the cable and that the USB adapter is plugged in; a /dev/serial/by-id name stays the same\n"
        "when the adapter comes back under another /dev/ttyUSB number\n";
  }
  return strHint + kListHint + ";\n" + kDialoutHint;
}

}  // namespace

std::string CSamplerLocation::Describe() const {
  switch (m_eSource) {
    case ESamplerSource::Option:
      return "--port";
    case ESamplerSource::Registry:
      return "Port under " + CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str() + " in " + m_strRegistryPath;
    case ESamplerSource::Simulator:
      // Leaves the switch for the return after it, which also gives the function a result for a
      // value outside the enumeration.
      break;
  }
  return "the built-in simulated sampler";
}

// The first source that applies wins: the simulator flag, then the port option, then Port in the
// registry, then the simulator as a fallback. Given both the flag and a port, the port is ignored.
CSamplerLocation FindSampler(const std::string& strPortOption, bool bSimulator) {
  CSamplerLocation location;
  CSettingsRegistry registry;
  // Filled in before any return, because the sampler event and the messages name the registry file
  // whichever source is chosen.
  location.m_strRegistryPath = registry.GetPath().Str();
  if (bSimulator) {
    location.m_eSource = ESamplerSource::Simulator;
    location.m_bForcedSimulator = true;
    return location;
  }
  if (!strPortOption.empty()) {
    location.m_eSource = ESamplerSource::Option;
    location.m_strDevice = strPortOption;
    return location;
  }
  CString strPort;
  // A false result has two meanings, told apart by GetLastFailure: with a failure text the file
  // could not be read and the run stops; without one there is simply no Port and the search goes
  // on to the simulator.
  if (registry.ReadString(kTalvaneRegistryKey, "Port", strPort)) {
    strPort.TrimLeft();
    strPort.TrimRight();
    // A Port made up only of blanks counts as not set and also leads to the simulator.
    if (!strPort.IsEmpty()) {
      location.m_eSource = ESamplerSource::Registry;
      location.m_strDevice = strPort.Str();
      return location;
    }
  } else if (!registry.GetLastFailure().IsEmpty()) {
    // Nothing has written the file yet in this run: stop before the module would replace it.
    throw CCliError(kExitPortNotOpened,
                    "the registry file does not read: " + std::string(registry.GetLastFailure().GetString()),
                    "correct it (docs/registry-file.md describes it), or point --registry FILE elsewhere");
  }
  location.m_eSource = ESamplerSource::Simulator;
  return location;
}

CSamplerSession::CSamplerSession(CExchangeDisplay& display) : m_display(display) {}

CSamplerSession::~CSamplerSession() { Close(); }

// May throw at several points. What was set up before that stays in the members until Close or the
// destructor undoes it, so no step here needs its own cleanup.
void CSamplerSession::Open(const std::string& strPortOption, bool bSimulator) {
  m_location = FindSampler(strPortOption, bSimulator);

  if (m_location.m_eSource == ESamplerSource::Simulator) {
    m_pSimulator = std::make_unique<CSimulatedSampler>();
    std::string strError;
    if (!m_pSimulator->Start(&strError)) {
      throw CCliError(kExitPortNotOpened, "cannot start the built-in simulated sampler: " + strError,
                      "pseudo-terminals must be available (/dev/ptmx); --port DEVICE names a real sampler");
    }
    // The device path is asked for only after a successful start, and it must be known before the
    // session port is set from it below.
    m_location.m_strDevice = m_pSimulator->GetDevicePath();
    const std::string strWhy = m_location.m_bForcedSimulator
                                   ? "--sim"
                                   : "no --port and no Port under " +
                                         CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str() + " in " +
                                         m_location.m_strRegistryPath;
    m_display.Error(strWhy + ": using the built-in simulated sampler on " + m_location.m_strDevice);
  }
  // A port from the registry is left for the module to read there itself. The option and the
  // simulator have no such entry, so their device is set for this session, and the flag tells
  // Close to take it back.
  if (m_location.m_eSource != ESamplerSource::Registry) {
    SetSessionPort(kTalvaneRegistryKey, m_location.m_strDevice.c_str());
    m_bSessionPortSet = true;
  }
  m_display.Emit(m_display.MakeEvent("sampler")
                     .Add("source", m_location.m_eSource == ESamplerSource::Option     ? "option"
                                    : m_location.m_eSource == ESamplerSource::Registry ? "registry"
                                                                                       : "simulator")
                     .Add("device", m_location.m_strDevice)
                     .Add("registry", m_location.m_strRegistryPath));

  CExchangeDisplay* pDisplay = &m_display;
  // Answers IDOK at once, so a message from the module becomes a line and an event instead of
  // waiting for a click. The handler keeps a pointer to the display, which must therefore outlive
  // this session.
  m_previousMessageBox = SetMessageBoxHandler([pDisplay](const CString& strText, UINT) {
    pDisplay->Error(strText.Str());
    pDisplay->Emit(pDisplay->MakeEvent("message").Add("text", strText.Str()));
    return static_cast<long>(IDOK);
  });
  m_previousVialRange = SetVialRangeHandler([pDisplay](int nFirst, int nLast) {
    pDisplay->Emit(pDisplay->MakeEvent("vial_range").Add("first", nFirst).Add("last", nLast));
  });
  m_bHandlersInstalled = true;

  m_pSampler = std::make_unique<CTrevoraAutoSampler>();
  // Runs after the handlers are in place, so that messages raised while the port opens reach the
  // display. Only a result of 1 counts as success.
  if (m_pSampler->InitialiseComms() != 1) {
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    std::string strFailure = pLink != nullptr ? pLink->GetLastFailure().Str() : std::string();
    // The link may be absent or give no reason; this text then keeps the error from ending in
    // nothing after the colon.
    if (strFailure.empty()) {
      strFailure = m_location.m_strDevice + ": the port did not open";
    }
    std::string strHint = OpenFailureHint(strFailure, m_location.m_strDevice);
    // Says where the device name came from, so the user knows which setting to change. The
    // simulator's device was not chosen by the user, so there it is left out.
    if (m_location.m_eSource != ESamplerSource::Simulator) {
      strHint = "the device comes from " + m_location.Describe() + "\n" + strHint;
    }
    throw CCliError(kExitPortNotOpened, "cannot open the sampler's port: " + strFailure, strHint);
  }
  CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
  m_display.Emit(m_display.MakeEvent("opened").Add("device", pLink != nullptr ? pLink->GetPortName().Str() : ""));
}

// Undoes Open in reverse order. Each step is guarded by its pointer or flag, so a second call does
// nothing, and the destructor can call this after an explicit Close.
void CSamplerSession::Close() {
  if (m_pSampler) {
    m_pSampler->CloseDownComms();
    // The last registration goes with the object, and the link with it.
    m_pSampler.reset();
  }
  if (m_bHandlersInstalled) {
    // Restored only once the sampler is gone, so that messages raised while it closes still reach
    // the display.
    SetMessageBoxHandler(m_previousMessageBox);
    SetVialRangeHandler(m_previousVialRange);
    m_bHandlersInstalled = false;
  }
  if (m_bSessionPortSet) {
    SetSessionPort(kTalvaneRegistryKey, "");
    m_bSessionPortSet = false;
  }
  // Stopped last, because the link had its device open until the sampler was destroyed above.
  if (m_pSimulator) {
    m_pSimulator->Stop();
    m_pSimulator.reset();
  }
}
