// The seven settings of a TX-500 method as tests and benchmarks write them, and the writer of
// the .tx500 file the module reads them from. Plain values owned by the caller; any thread, one
// file per call (two threads writing the same file race as any two writers would).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <string>

struct CMethodFileSettings {
  CMethodFileSettings() = default;
  explicit CMethodFileSettings(const std::array<int, 4>& rackTypes) {
    for (std::size_t i = 0; i < rackTypes.size(); ++i) {
      nRackType[i] = rackTypes[i];
    }
  }

  int nRackType[4] = {0, 0, 0, 0};
  int bRinse = 0;
  int bStandards = 0;
  int nRinseTime = 0;
  int nDownTime = 0;
  int nDefaultVial = 1;
  int nDownValue = 50;
};

// Writes strFolder/strName.tx500 (making the folder), replacing what was there; the keys in the
// order and spelling the library itself writes, without a description. Throws when the file
// cannot be written, so that a test does not go on to blame the module for a missing method.
inline void WriteMethodFile(const std::string& strFolder, const std::string& strName, const CMethodFileSettings& m) {
  std::filesystem::create_directories(strFolder);
  const std::string strPath = strFolder + "/" + strName + ".tx500";
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  // A test may have set a locale with digit grouping; the file's integers must not have any.
  file.imbue(std::locale::classic());
  file << "kind = \"TalvaneTX500\"\nversion = 1\n"
       << "rack_types = [" << m.nRackType[0] << ", " << m.nRackType[1] << ", " << m.nRackType[2] << ", "
       << m.nRackType[3] << "]\n"
       << "rinse = " << m.bRinse << "\nstandards = " << m.bStandards << "\nrinse_time = " << m.nRinseTime
       << "\ndown_time = " << m.nDownTime << "\ndefault_vial = " << m.nDefaultVial << "\ndown_value = " << m.nDownValue
       << "\n";
  file.close();
  if (!file) {
    throw std::runtime_error("cannot write the method file " + strPath);
  }
}
