// trevora ports and trevora config: the serial ports of the machine, and the registry's settings
// of the sampler's port.

#include <CLI/CLI.hpp>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"
#include "host/TextFormat.h"
#include "platform/fileaccess/TextChecks.h"
#include "platform/serialport/NetworkPortName.h"
#include "platform/serialport/PortDiscovery.h"
#include "platform/serialport/PortHolder.h"
#include "platform/serialport/SettingsRegistry.h"
#include "seriallink/CTalvaneTX500SerialComms.h"

namespace {

// A negative vendor number marks a port without USB numbers and gives an empty cell.
std::string UsbId(const CSerialPortInfo& port) {
  if (port.m_nUsbVendorId < 0) {
    return std::string();
  }
  char szId[16];
  // Both numbers are masked to 16 bits, so each takes exactly four hex digits: 1027 and 24577
  // become "0403:6001". That is nine characters and the terminator, well within the buffer.
  std::snprintf(szId, sizeof szId, "%04x:%04x", port.m_nUsbVendorId & 0xFFFF, port.m_nUsbProductId & 0xFFFF);
  return szId;
}

// Returns the Port without surrounding blanks, or an empty string when the read fails. A missing
// value and one of the wrong kind look the same here; RunConfig tells them apart through
// GetLastFailure.
std::string RegistryPort(CSettingsRegistry& registry) {
  CString strPort;
  if (registry.ReadString(kTalvaneRegistryKey, "Port", strPort)) {
    strPort.TrimLeft();
    strPort.TrimRight();
    return strPort.Str();
  }
  return std::string();
}

// Names where the registry path comes from, for display only. The tests run in order of
// precedence, --registry first, and must stay in step with the order given in the footer of the
// config command.
std::string RegistrySource(const CCliContext& context) {
  if (!context.m_options.m_strRegistry.empty()) {
    return "--registry";
  }
  // A variable that is set but empty counts as not set, so the search goes on to the next source.
  const auto isSet = [](const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0';
  };
  if (isSet("TREVORA_REGISTRY")) {
    return "$TREVORA_REGISTRY";
  }
  // Only an absolute path counts. A relative or empty XDG_CONFIG_HOME falls back to the folder
  // under the home directory, as the XDG base directory rules ask.
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && *pszConfig == '/') {
    return "$XDG_CONFIG_HOME/trevora/registry.toml";
  }
  return "~/.config/trevora/registry.toml";
}

// "process 1234 (minicom), process 99 (ser2net)" or "" when nobody else holds the port.
std::string HoldersText(const std::vector<CPortHolder>& holders) {
  std::string strText;
  for (const CPortHolder& holder : holders) {
    strText += (strText.empty() ? "" : ", ") + holder.Describe().Str();
  }
  return strText;
}

// Gives the same holders as HoldersText in structured form; a free port yields an empty array
// rather than a missing member.
std::vector<CJsonObject> HoldersJson(const std::vector<CPortHolder>& holders) {
  std::vector<CJsonObject> rows;
  for (const CPortHolder& holder : holders) {
    CJsonObject row;
    row.Add("pid", static_cast<int>(holder.nPid)).Add("program", holder.strProgram.Str()).Add("how", holder.strHow.Str());
    rows.push_back(row);
  }
  return rows;
}

// Lists the ports as JSON or as a table. A listing error does not end the command: it is reported
// beside whatever ports were found, and the exit code stays kExitOk.
int RunPorts(CCliContext& context) {
  CString strError;
  const std::vector<CSerialPortInfo> ports = EnumerateSerialPorts(&strError);
  CSettingsRegistry registry;
  const std::string strConfigured = RegistryPort(registry);
  // One error code serves the lambda below and the later existence check. The filesystem overloads
  // that take it report failure through it instead of throwing.
  std::error_code fsError;
  const auto isConfigured = [&](const CSerialPortInfo& port) {
    if (strConfigured.empty()) {
      return false;
    }
    // Equal names settle the matter without touching the file system, so a match is found even
    // when the device's node cannot be examined.
    if (port.m_strDevice.Str() == strConfigured) {
      return true;
    }
    // Resolves links, so a registry Port given as a /dev/serial/by-id name matches the
    // /dev/ttyUSB0 it points to. If either path is missing, the port just counts as not
    // configured.
    return std::filesystem::equivalent(port.m_strDevice.Str(), strConfigured, fsError) && !fsError;
  };

  if (context.m_options.m_bJson) {
    std::vector<CJsonObject> rows;
    for (const CSerialPortInfo& port : ports) {
      std::vector<std::string> links;
      for (const CString& strLink : port.m_byIdLinks) {
        links.push_back(strLink.Str());
      }
      CJsonObject row;
      row.Add("device", port.m_strDevice.Str())
          .Add("description", port.m_strDescription.Str())
          .Add("transport", port.m_strTransport.Str());
      // The two USB members are left out together for a port without USB numbers, instead of being
      // written as negative values.
      if (port.m_nUsbVendorId >= 0) {
        row.Add("usb_vendor_id", port.m_nUsbVendorId).Add("usb_product_id", port.m_nUsbProductId);
      }
      row.Add("manufacturer", port.m_strManufacturer.Str())
          .Add("product", port.m_strProduct.Str())
          .Add("serial_number", port.m_strSerialNumber.Str())
          .AddStrings("by_id", links)
          .Add("configured", isConfigured(port))
          .AddArray("in_use_by", HoldersJson(FindPortHolders(port.m_strDevice)));
      rows.push_back(row);
    }
    CJsonObject json;
    json.AddArray("ports", rows).Add("configured_port", strConfigured);
    // The "error" member is present only when the listing reported one, so its absence is what
    // tells a reader that the list came without complaint.
    if (!strError.IsEmpty()) {
      json.Add("error", strError.Str());
    }
    EmitObject(context, "ports", json);
    return kExitOk;
  }

  // Goes to standard error, which keeps the table on standard output clear of it.
  if (!strError.IsEmpty()) {
    std::fprintf(stderr, "trevora: the serial ports cannot be listed: %s\n", strError.GetString());
  }
  if (ports.empty()) {
    std::printf(
        "no serial ports found: a USB serial adapter shows up as /dev/ttyUSB0 or /dev/ttyACM0 once it is\n"
        "plugged in (`dmesg | tail` says what the kernel made of it)\n");
  } else {
    CTextTable table({"device", "transport", "description", "usb", "serial", "in use by"});
    for (const CSerialPortInfo& port : ports) {
      // The holders are looked up port by port while the table is built, so the column shows the
      // state at that moment.
      const std::string strHolders = HoldersText(FindPortHolders(port.m_strDevice));
      table.AddRow({port.m_strDevice.Str() + (isConfigured(port) ? " *" : ""), port.m_strTransport.Str(),
                    port.m_strDescription.Str(), UsbId(port), port.m_strSerialNumber.Str(),
                    strHolders.empty() ? "-" : strHolders});
      // Each by-id link gets a row of its own beneath its device, indented by two spaces. The
      // other five cells are passed empty to fill the six columns.
      for (const CString& strLink : port.m_byIdLinks) {
        table.AddRow({"  " + strLink.Str(), "", "", "", "", ""});
      }
    }
    std::fputs(table.Render().c_str(), stdout);
    std::printf(
        "\nA /dev/serial/by-id name stays the same when the adapter is plugged in again; set it with\n"
        "`trevora config --port DEVICE`.%s\n",
        strConfigured.empty() ? "" : " * marks the registry's Port.");
  }
  // Printed apart from the table, since the configured Port may be a network name or a device that
  // the listing did not find.
  if (!strConfigured.empty()) {
    std::string strState;
    if (NetworkSchemeOf(CString(strConfigured.c_str())) != ENetworkScheme::None) {
      strState = " (a device server on the network)";
    } else if (!std::filesystem::exists(strConfigured, fsError)) {
      strState = " (not there now)";
    } else {
      // Holders are looked up from the name as configured, which may be a link, and not from the
      // listed device.
      const std::string strHolders = HoldersText(FindPortHolders(CString(strConfigured.c_str())));
      strState = strHolders.empty() ? "" : " (in use by " + strHolders + ")";
    }
    std::printf("the registry's Port: %s%s\n", MakeControlCharactersVisible(strConfigured).c_str(), strState.c_str());
  }
  return kExitOk;
}

// The settings of the sampler's key that the module reads or writes, with what it uses when the
// registry file does not hold them.
struct CKnownSetting {
  const char* pszName;
  const char* pszDefault;  // as shown; nullptr: nothing (the Port: the simulated sampler)
};
// These defaults are text for display; nothing here applies them. The names also decide which
// values RunConfig labels as not read by the module, so a setting the module starts to read needs
// an entry here.
constexpr CKnownSetting kKnownSettings[] = {
    {"Port", nullptr},        {"DataBits", "8"},  {"Parity", "none (no parity)"},      {"BaudRate", "9600"},
    {"StopBits", "0"},        {"Timeout", "4000"}, {"EndOfDataChar", "13"},
};

// A value as the file holds it, with its control characters made visible.
std::string ShownValue(const CRegistryValue& value) {
  // Only strings get quotes, which makes a value of the wrong kind visible: the integer 9600 shows
  // as 9600, the string as "9600". Kinds other than string and integer show their stored text
  // unquoted.
  return value.m_nKind == CRegistryValue::kindString    ? "\"" + MakeControlCharactersVisible(value.m_strText.Str()) + "\""
         : value.m_nKind == CRegistryValue::kindInteger ? std::to_string(value.m_nInteger)
                                                        : MakeControlCharactersVisible(value.m_strText.Str());
}

// What the registry has to say while a command uses it (a wait for its lock, a damaged file
// kept) is said at once, on the error stream.
class CRegistryNotices {
 public:
  // Installs the handler and keeps the one it replaces. The handler holds a reference to the
  // context, so the context must outlive this object.
  explicit CRegistryNotices(CCliContext& context)
      : m_previous(CSettingsRegistry::SetNoticeHandler(
            [&context](const CString& strNotice) { context.Display().Error(strNotice.Str()); })) {}
  // Puts the earlier handler back on every way out, including a thrown CCliError. Nested objects,
  // as when RunConfig calls RunConfigUnset, unwind in reverse order and so restore the right one.
  ~CRegistryNotices() { CSettingsRegistry::SetNoticeHandler(std::move(m_previous)); }
  // A copy would restore the previous handler a second time, possibly over one installed since.
  CRegistryNotices(const CRegistryNotices&) = delete;
  CRegistryNotices& operator=(const CRegistryNotices&) = delete;

 private:
  CRegistryNoticeHandler m_previous;
};

// Serves both `config unset NAME` and `config --port ""`. The notices object is declared before
// the registry so that it is destroyed after it, and the handler stays in place for the registry's
// whole life.
int RunConfigUnset(CCliContext& context, const std::string& strName) {
  const CRegistryNotices notices(context);
  CSettingsRegistry registry;
  const std::string strPath = registry.GetPath().Str();
  const std::string strTable = CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str();
  BOOL bRemoved = FALSE;
  // The return value and bRemoved answer different questions: FALSE in bRemoved with a successful
  // call means that the value was not there, which is no error and still exits with kExitOk.
  if (!registry.RemoveValue(kTalvaneRegistryKey, strName.c_str(), &bRemoved)) {
    throw CCliError(kExitPortNotOpened, "cannot remove " + strName + " from " + strPath + ": " +
                                            registry.GetLastFailure().Str(),
                    "correct the file (docs/registry-file.md describes it), or choose another with --registry FILE");
  }
  if (context.m_options.m_bJson) {
    std::printf("%s\n", CJsonObject()
                            .Add("registry", strPath)
                            .Add("key", kTalvaneRegistryKey)
                            .Add("name", strName)
                            .Add("removed", bRemoved != FALSE)
                            .ToString()
                            .c_str());
    return kExitOk;
  }
  if (bRemoved == FALSE) {
    std::printf("%s is not set under %s in %s: nothing changed\n", strName.c_str(), strTable.c_str(), strPath.c_str());
  } else {
    std::printf("%s removed from %s in %s\n", strName.c_str(), strTable.c_str(), strPath.c_str());
  }
  // Said whether or not a Port was removed, because in both cases none is set now.
  if (strName == "Port") {
    std::printf("without a Port, trevora uses the built-in simulated sampler\n");
  }
  return kExitOk;
}

// A Port that no open could take is refused before the registry is touched: control characters
// or bytes that are not text, a network name that does not parse, a scheme the module does not know.
void RefuseUnusablePortName(const std::string& strDevice) {
  // The refused name is echoed in an error message, so its control characters are made visible
  // first to keep them from acting on the terminal.
  const std::string strShown = MakeControlCharactersVisible(strDevice);
  const char* const pszForms =
      "a Port is a device (/dev/ttyUSB0, a /dev/serial/by-id name) or a device server's\ntcp://HOST:PORT "
      "or rfc2217://HOST:PORT";
  // Checked before any parsing, so the branches below work only on names that are valid text.
  if (FindControlCharacter(strDevice) != std::string::npos || FindInvalidUtf8(strDevice) != std::string::npos) {
    throw CCliError(kExitUsage, "--port \"" + strShown + "\": a port name holds no control characters or bytes "
                                "that are not text; nothing was written", pszForms);
  }
  // A recognized scheme must also parse in full. A name without one is taken as a device path
  // unless it contains "://", which can only be meant as a network name. Whether a device path
  // exists is not tested here; RunConfig merely notes it after the write.
  if (NetworkSchemeOf(CString(strDevice.c_str())) != ENetworkScheme::None) {
    CNetworkPortName name;
    CString strFailure;
    if (!ParseNetworkPortName(CString(strDevice.c_str()), name, strFailure)) {
      throw CCliError(kExitUsage, "--port " + MakeControlCharactersVisible(strFailure.Str(), EBackslash::AsItIs) +
                                      "; nothing was written", pszForms);
    }
  } else if (strDevice.find("://") != std::string::npos) {
    throw CCliError(kExitUsage, "--port \"" + strShown + "\": not a network port that trevora knows; nothing was written",
                    pszForms);
  }
}

// Does one of three things: removes the Port, stores it, or shows the settings. The option's count
// decides, not its text, because an empty strPort means removal when --port was given and showing
// when it was not.
int RunConfig(CCliContext& context, CLI::App* pConfig, const std::string& strPort, bool bForce) {
  const CRegistryNotices notices(context);
  CSettingsRegistry registry;
  // The mode has to be set before the write below, which is the call it is meant for.
  if (bForce) {
    registry.SetMode(ERegistryMode::Force);
  }
  const std::string strPath = registry.GetPath().Str();
  const std::string strTable = CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str();

  // A value of blanks only counts as empty too, so `--port "  "` removes the Port instead of
  // storing blanks.
  if (pConfig->count("--port") > 0 && Trim(strPort).empty()) {
    return RunConfigUnset(context, "Port");
  }
  if (pConfig->count("--port") > 0) {
    // The trimmed name is the one checked, stored and shown, which agrees with the trimming
    // RegistryPort does on reading.
    const std::string strDevice = Trim(strPort);
    // Throws for an unusable name, so the write below is not reached and the "nothing was written"
    // in its messages holds.
    RefuseUnusablePortName(strDevice);
    if (!registry.WriteString(kTalvaneRegistryKey, "Port", strDevice.c_str())) {
      const std::string strFailure = registry.GetLastFailure().Str();
      // The hint is picked by fragments of the registry's failure message. If that wording
      // changes, these searches must change with it, or the user gets only the general hint about
      // the folder.
      const bool bDamaged = strFailure.find(" does not parse") != std::string::npos;
      // A value where the key's table goes: the file reads, but only an edit makes room for the table.
      const bool bInTheWay = strFailure.find(" is a value, not a table") != std::string::npos;
      const bool bLocked = strFailure.find(" has held the lock ") != std::string::npos;
      std::string strHint = "check that the folder can be written, or choose another file with --registry FILE";
      if (bDamaged) {
        strHint = "correct the file (docs/registry-file.md describes it), or write over it with "
                  "`trevora config --force --port DEVICE`, which keeps it beside the new one";
      } else if (bInTheWay) {
        strHint = "correct the file (docs/registry-file.md describes it), or choose another file with --registry FILE";
      } else if (bLocked) {
        strHint = "another program (a trevora run, a host) is writing the registry file: let it finish, then run "
                  "the command again (`fuser -v " + strPath + ".lock` shows which)";
      }
      throw CCliError(kExitPortNotOpened, "cannot set Port in " + strPath + ": " + strFailure, strHint);
    }
    if (context.m_options.m_bJson) {
      CJsonObject object;
      object.Add("registry", strPath).Add("key", kTalvaneRegistryKey).Add("Port", strDevice);
      // Names the file in which the damaged registry was kept, and is left out when the write kept
      // none.
      if (!registry.GetKeptCorruptFile().IsEmpty()) {
        object.Add("kept", registry.GetKeptCorruptFile().Str());
      }
      EmitObject(context, "config", object);
      return kExitOk;
    }
    const std::string strShown = MakeControlCharactersVisible(strDevice);
    std::printf("Port = \"%s\" set under %s in %s\n", strShown.c_str(), strTable.c_str(),
                MakeControlCharactersVisible(strPath).c_str());
    std::error_code fsError;
    // The Port is already stored at this point; a device that is missing brings only a note, so an
    // adapter can be configured before it is plugged in. Network names skip the check because they
    // are no paths.
    if (NetworkSchemeOf(CString(strDevice.c_str())) == ENetworkScheme::None &&
        !std::filesystem::exists(strDevice, fsError)) {
      std::fprintf(stderr, "trevora: note: %s is not there now (`trevora ports` lists the serial ports)\n",
                   strShown.c_str());
    } else if (strDevice.rfind(kSerialByIdFolder, 0) != 0) {
      // Reached by network names as well as by devices that exist, unless the name already begins
      // with the by-id folder. The first link found is offered as the steadier name, and nothing
      // is changed in the registry.
      const std::vector<CString> links = FindByIdLinks(strDevice.c_str());
      if (!links.empty()) {
        std::fprintf(stderr, "trevora: note: %s is also %s, a name that stays when the adapter is plugged in again\n",
                     strShown.c_str(), MakeControlCharactersVisible(links.front().Str()).c_str());
      }
    }
    return kExitOk;
  }

  CRegistryValues values;
  // An unreadable registry ends the command here, so the defaults listed below are not mistaken
  // for the contents of a damaged file.
  if (!registry.ReadValues(kTalvaneRegistryKey, values)) {
    throw CCliError(kExitPortNotOpened, "the registry file does not read: " + registry.GetLastFailure().Str(),
                    "correct it (docs/registry-file.md describes it), or choose another file with --registry FILE");
  }
  const std::string strConfigured = RegistryPort(registry);
  // A Port of another kind than a string: a run that takes the registry's Port stops at it.
  const std::string strPortFailure = registry.GetLastFailure().Str();
  if (context.m_options.m_bJson) {
    CJsonObject valuesJson;
    CJsonObject sourcesJson;
    // Integers stay JSON numbers, while the other kinds are written as their text. Each value also
    // gets an entry in "sources" under the same name.
    for (const CRegistryValue& value : values) {
      if (value.m_nKind == CRegistryValue::kindInteger) {
        valuesJson.Add(value.m_strName.Str(), value.m_nInteger);
      } else {
        valuesJson.Add(value.m_strName.Str(), value.m_strText.Str());
      }
      sourcesJson.Add(value.m_strName.Str(), "registry");
    }
    // Known settings missing from the file appear in "sources" as "default" but get no entry in
    // "values", so a reader of the JSON must expect names in one that the other lacks.
    for (const CKnownSetting& setting : kKnownSettings) {
      const bool bInFile = std::any_of(values.begin(), values.end(),
                                       [&](const CRegistryValue& value) { return value.m_strName == setting.pszName; });
      if (!bInFile) {
        sourcesJson.Add(setting.pszName, "default");
      }
    }
    EmitObject(context, "config", CJsonObject()
                            .Add("registry", strPath)
                            .Add("from", RegistrySource(context))
                            .Add("key", kTalvaneRegistryKey)
                            .AddObject("values", valuesJson)
                            .AddObject("sources", sourcesJson));
    return kExitOk;
  }
  std::error_code fsError;
  std::printf("registry file  %s (%s)%s\n", strPath.c_str(), RegistrySource(context).c_str(),
              std::filesystem::exists(strPath, fsError) ? "" : ", not written yet");
  std::printf("key            %s, the table %s\n", kTalvaneRegistryKey, strTable.c_str());
  // Every setting the module uses, and any other value of the key, with where it comes from.
  CTextTable table({"", "", ""});
  // Known settings come first and in the order of the array, whatever their order in the file, so
  // the output keeps its shape from one registry to the next.
  for (const CKnownSetting& setting : kKnownSettings) {
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const CRegistryValue& value) { return value.m_strName == setting.pszName; });
    if (found != values.end()) {
      table.AddRow({setting.pszName, ShownValue(*found), "registry file"});
    } else {
      table.AddRow({setting.pszName, setting.pszDefault != nullptr ? setting.pszDefault : "none (the simulated sampler)", "default"});
    }
  }
  // Second pass over the file's values, for names outside the array. Their names come from the
  // file and not from this program, so their control characters are made visible too.
  for (const CRegistryValue& value : values) {
    const bool bKnown = std::any_of(std::begin(kKnownSettings), std::end(kKnownSettings),
                                    [&](const CKnownSetting& setting) { return value.m_strName == setting.pszName; });
    if (!bKnown) {
      table.AddRow({MakeControlCharactersVisible(value.m_strName.Str()), ShownValue(value),
                    "registry file (not read by the module)"});
    }
  }
  std::string strValues = table.Render(2);
  // Drops the first line of the rendered table, which belongs to the empty headings. Were there no
  // newline, npos + 1 would wrap to 0 and nothing would be erased.
  strValues.erase(0, strValues.find('\n') + 1);
  std::fputs(strValues.c_str(), stdout);
  if (values.empty()) {
    std::printf("  (the module writes BaudRate, StopBits, Timeout and EndOfDataChar at its first run)\n");
  }
  // Tested before the empty Port, because a failed read leaves strConfigured empty as well and
  // would otherwise be announced as the simulated sampler.
  if (!strPortFailure.empty()) {
    std::printf("sampler        %s: a run without --port or --sim stops there\n",
                MakeControlCharactersVisible(strPortFailure, EBackslash::AsItIs).c_str());
  } else if (strConfigured.empty()) {
    std::printf(
        "sampler        no Port: trevora uses the built-in simulated sampler (`trevora config --port DEVICE` sets "
        "one)\n");
  } else {
    // A device server's name is no file: whether it answers only an open finds out.
    const char* pszState = NetworkSchemeOf(CString(strConfigured.c_str())) != ENetworkScheme::None
                               ? " (a device server on the network)"
                           : std::filesystem::exists(strConfigured, fsError)
                               ? ""
                               : " (not there now: `trevora ports` lists the ports)";
    std::printf("sampler        %s%s\n", MakeControlCharactersVisible(strConfigured).c_str(), pszState);
  }
  return kExitOk;
}

}  // namespace

// Registers the commands and their actions before the command line is parsed. The actions hold a
// reference to the context and the raw pConfig, which belongs to the app, so both must outlive the
// table's use of them.
void AddPortCommands(CLI::App& app, CCliContext& context, CCommandTable& table) {
  CLI::App* pPorts =
      app.add_subcommand("ports", "List the serial ports of this machine (USB descriptions, /dev/serial/by-id names).");
  table.Add(pPorts, [&context] { return RunPorts(context); });

  // CLI11 writes the parsed value into this string after this function has returned. It therefore
  // lives on the heap, and the action's copy of the shared pointer keeps it alive; a local
  // variable would dangle.
  auto pPort = std::make_shared<std::string>();
  CLI::App* pConfig =
      app.add_subcommand("config", "Show the registry's settings of the sampler's port, or set its Port.");
  pConfig
      ->add_option("--port", *pPort,
                   "store DEVICE as the registry's Port (a /dev/serial/by-id name is best; \"\" removes it)")
      ->type_name("DEVICE");
  pConfig->footer(
      "The registry file is $TREVORA_REGISTRY, else $XDG_CONFIG_HOME/trevora/registry.toml, else\n"
      "~/.config/trevora/registry.toml (--registry FILE for one run); the sampler's settings are the table\n"
      "[Inlets.InletKernel.Trevora]. docs/registry-file.md describes it.");
  auto pForce = std::make_shared<bool>(false);
  pConfig->add_flag("--force", *pForce,
                    "with --port: write over a registry file that does not parse; the damaged file is kept beside "
                    "the new one, and its name printed");
  // pConfig is captured so that RunConfig can ask how often --port was given. The strings are
  // dereferenced when the action runs, after parsing, and not here where they are still empty.
  table.Add(pConfig, [&context, pConfig, pPort, pForce] { return RunConfig(context, pConfig, *pPort, *pForce); });
  auto pName = std::make_shared<std::string>();
  CLI::App* pUnset = pConfig->add_subcommand("unset", "Remove a value (Port, DataBits, Parity, ...) from the registry's key.");
  // The name is required but not checked against the known settings, so values that the module
  // does not read can be removed too.
  pUnset->add_option("name", *pName, "the value's name, as `trevora config` shows it")->required()->type_name("NAME");
  table.Add(pUnset, [&context, pName] { return RunConfigUnset(context, *pName); });
}
