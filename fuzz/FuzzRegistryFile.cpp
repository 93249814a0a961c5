// The settings registry on a file that holds whatever the input is: reading it gives values or
// a reason; writing the port's settings into it either leaves the file exactly as it was and
// says why, or stores them and keeps every other value of the key. A file that does not parse
// is left as it is by a plain write and by a run that spares it, and a forced write keeps it
// beside the new one, byte for byte.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/FuzzTargets.h"
#include "platform/serialport/SettingsRegistry.h"

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";
constexpr const char* kPort = "/dev/ttyUSB-fuzz";
constexpr long long kTimeout = 4000;
constexpr std::size_t kOddNameBytes = 12;
constexpr std::size_t kOddTextBytes = 32;

std::string ReadWhole(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const CRegistryValue* FindValue(const CRegistryValues& values, const CString& strName) {
  for (const CRegistryValue& value : values) {
    if (value.m_strName.Str() == strName.Str()) {
      return &value;
    }
  }
  return nullptr;
}

}  // namespace

int FuzzRegistryFile(const uint8_t* pData, size_t nSize) {
  const std::string strFolder = CFuzzScratchFolder::Path() + "/registry";
  std::error_code error;
  std::filesystem::remove_all(strFolder, error);
  std::filesystem::create_directories(strFolder, error);
  const std::string strPath = strFolder + "/registry.toml";
  const std::string strOriginal(reinterpret_cast<const char*>(pData), nSize);
  {
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(strOriginal.data(), static_cast<std::streamsize>(strOriginal.size()));
    FUZZ_CHECK(file.good());
  }

  CSettingsRegistry registry(CString(strPath.c_str()));
  CRegistryValues before;
  const BOOL bParsed = registry.ReadValues(kKey, before);
  if (!bParsed) {
    FUZZ_CHECK(!registry.GetLastFailure().IsEmpty());
    FUZZ_CHECK(before.empty());
  }
  for (const CRegistryValue& value : before) {
    FUZZ_CHECK(!value.m_strName.IsEmpty());
  }
  CString strPortBefore;
  if (registry.ReadString(kKey, "Port", strPortBefore)) {
    const CRegistryValue* pPort = FindValue(before, "Port");
    FUZZ_CHECK(pPort != nullptr && pPort->m_nKind == CRegistryValue::kindString &&
               pPort->m_strText.Str() == strPortBefore.Str());
  }

  const CRegistryValues settings = {CRegistryValue::String("Port", kPort), CRegistryValue::Integer("Timeout", kTimeout)};
  BOOL bWritten = registry.WriteValues(kKey, settings);
  if (!bWritten) {
    FUZZ_CHECK(!registry.GetLastFailure().IsEmpty());
    FUZZ_CHECK(ReadWhole(strPath) == strOriginal);
    if (bParsed || registry.GetLastFailure().Str().find(" does not parse") == std::string::npos) {
      return 0;
    }
    // A run that needs nothing from a file that does not parse reads nothing and writes nothing.
    CSettingsRegistry spared(CString(strPath.c_str()));
    spared.SetMode(ERegistryMode::SpareDamaged);
    CRegistryValues none;
    FUZZ_CHECK(spared.ReadValues(kKey, none) && none.empty());
    FUZZ_CHECK(spared.WriteValues(kKey, settings));
    FUZZ_CHECK(!spared.GetLastNotice().IsEmpty());
    FUZZ_CHECK(ReadWhole(strPath) == strOriginal);
    // Forced, the write replaces it and keeps it beside the new file.
    registry.SetMode(ERegistryMode::Force);
    bWritten = registry.WriteValues(kKey, settings);
    if (!bWritten) {
      FUZZ_CHECK(!registry.GetLastFailure().IsEmpty());
      FUZZ_CHECK(ReadWhole(strPath) == strOriginal);
      return 0;
    }
  }

  CSettingsRegistry reader(CString(strPath.c_str()));
  CRegistryValues after;
  FUZZ_CHECK(reader.ReadValues(kKey, after));
  const CRegistryValue* pPort = FindValue(after, "Port");
  const CRegistryValue* pTimeout = FindValue(after, "Timeout");
  FUZZ_CHECK(pPort != nullptr && pPort->m_nKind == CRegistryValue::kindString && pPort->m_strText == kPort);
  FUZZ_CHECK(pTimeout != nullptr && pTimeout->m_nKind == CRegistryValue::kindInteger &&
             pTimeout->m_nInteger == kTimeout);
  if (bParsed) {
    // Every other value of the key is still there, as it was.
    for (const CRegistryValue& old : before) {
      if (old.m_strName == "Port" || old.m_strName == "Timeout") {
        continue;
      }
      const CRegistryValue* pNow = FindValue(after, old.m_strName);
      FUZZ_CHECK(pNow != nullptr && pNow->m_nKind == old.m_nKind && pNow->m_nInteger == old.m_nInteger);
      FUZZ_CHECK(old.m_nKind == CRegistryValue::kindOther || pNow->m_strText.Str() == old.m_strText.Str());
    }
  } else if (!registry.GetKeptCorruptFile().IsEmpty()) {
    FUZZ_CHECK(ReadWhole(registry.GetKeptCorruptFile().GetString()) == strOriginal);
    FUZZ_CHECK(!registry.GetLastNotice().IsEmpty());
  } else {
    // A file that could not be read at all is not written over; one that did not parse is kept.
    FUZZ_CHECK(!"a registry file that did not read was replaced without being kept");
  }

  // A value whose name and text are any bytes (the input's first ones): stored and read back as
  // they are, or refused with a reason and the file left as it was.
  const std::string strName = strOriginal.substr(0, std::min<std::size_t>(strOriginal.size(), kOddNameBytes));
  const std::string strText = strOriginal.substr(strName.size(), kOddTextBytes);
  const std::string strBeforeOdd = ReadWhole(strPath);
  CSettingsRegistry oddWriter(CString(strPath.c_str()));
  const CString strOddName{std::string_view(strName)};
  if (!oddWriter.WriteValues(kKey, {CRegistryValue::String(strOddName, CString(std::string_view(strText)))})) {
    FUZZ_CHECK(!oddWriter.GetLastFailure().IsEmpty());
    FUZZ_CHECK(ReadWhole(strPath) == strBeforeOdd);
    return 0;
  }
  CRegistryValues odd;
  FUZZ_CHECK(reader.ReadValues(kKey, odd));
  const CRegistryValue* pOdd = FindValue(odd, strOddName);
  FUZZ_CHECK(pOdd != nullptr && pOdd->m_nKind == CRegistryValue::kindString && pOdd->m_strText.Str() == strText);
  return 0;
}
