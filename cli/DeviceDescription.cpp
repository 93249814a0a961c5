/*
 * Puts into words which device the sampler is on. SamplerHeaderLine() picks the device name, has
 * DescribeDevice() classify it, and joins the pieces with the name's origin and the line settings.
 * DescribeDevice() tries its cases in order and the first match decides, so by-id links are looked
 * up only after the simulator and network addresses are ruled out.
 */
#include "cli/DeviceDescription.h"

#include <filesystem>
#include <system_error>

#include "host/SamplerHost.h"
#include "host/TextFormat.h"
#include "platform/serialport/NetworkPortName.h"

namespace {

bool StartsWith(const std::string& strText, const std::string& strStart) { return strText.rfind(strStart, 0) == 0; }

}  // namespace

std::string DescribeDevice(const std::string& strDevice, bool bSimulator, const char* pszByIdFolder) {
  if (bSimulator) {
    return "the built-in simulated sampler's pseudo-terminal";
  }
  switch (NetworkSchemeOf(CString(strDevice.c_str()))) {
    case ENetworkScheme::Tcp:
      return "a network address, raw TCP";
    case ENetworkScheme::Rfc2217:
      return "a network address, RFC 2217";
    case ENetworkScheme::None:
      break;
  }
  // The closing slash keeps a sibling folder whose name merely begins the same from matching.
  const std::string strByIdFolder = std::string(pszByIdFolder) + "/";
  std::error_code error;
  if (StartsWith(strDevice, strByIdFolder)) {
    // With an error_code, a by-id name that cannot be resolved gives the short text instead of an
    // exception.
    const std::filesystem::path target = std::filesystem::canonical(strDevice, error);
    return error ? std::string("a by-id name") : "the by-id name of " + target.string();
  }
  const std::vector<CString> links = FindByIdLinks(CString(strDevice.c_str()), pszByIdFolder);
  if (!links.empty()) {
    return links.front().Str();
  }
  if (StartsWith(strDevice, "/dev/pts/")) {
    return "a pseudo-terminal";
  }
  return "";
}

std::string SamplerHeaderLine(const CSamplerLocation& location, const CSamplerLine& line, const char* pszByIdFolder) {
  const bool bSimulator = location.m_eSource == ESamplerSource::Simulator;
  // The line's own device name wins; the location's stands in when it is empty.
  const std::string strDevice = line.m_strDevice.empty() ? location.m_strDevice : line.m_strDevice;
  const std::string strWhat = DescribeDevice(strDevice, bSimulator, pszByIdFolder);
  std::string strLine = "sampler on " + ReadableLine(strDevice);
  if (!strWhat.empty()) {
    strLine += " (" + ReadableLine(strWhat) + ")";
  }
  if (!bSimulator) {
    strLine += ", from " + ReadableLine(location.Describe());
  }
  if (NetworkSchemeOf(CString(strDevice.c_str())) == ENetworkScheme::Tcp) {
    // Raw TCP carries no line settings: the device server's own are what the sampler gets.
    const std::string strSettings = line.Describe();
    // Keeps the settings from the first comma on: "9600 baud 8N1, time-out 4 s" leaves ", time-out
    // 4 s".
    return strLine + ": the line settings are the device server's" + strSettings.substr(strSettings.find(','));
  }
  return strLine + ": " + line.Describe();
}
