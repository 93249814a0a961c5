// Method files for the method record tests: the text of a good file, files written into a
// test's own folder, a record with every setting different from the defaults, and what a folder
// holds (to show that no replacement was left behind).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/methodrecord/CTalvaneTX500Method.h"
#include "support/ScopedTempDir.h"

// The example of the format, byte for byte as the library writes it.
inline const std::string kGoodMethodText =
    "kind = \"TalvaneTX500\"\n"
    "version = 1\n"
    "rack_types = [0, 2, 3, 4]   # racks 1 to 4\n"
    "rinse = 1                   # a flag: an integer, or true / false\n"
    "standards = 0               # a flag\n"
    "rinse_time = 10             # seconds\n"
    "down_time = 5               # seconds\n"
    "default_vial = 1\n"
    "down_value = 50\n"
    "description = \"Plasma screen, 4 racks\"\n";

inline void WriteText(const std::string& strPath, const std::string& strText) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file.write(strText.data(), static_cast<std::streamsize>(strText.size()));
  ASSERT_TRUE(file.good()) << strPath;
}

inline std::string ReadText(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary | std::ios::ate);
  std::string strText(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(strText.data(), static_cast<std::streamsize>(strText.size()));
  return strText;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::string& strFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A record none of whose settings is its default, so that a setting left unread shows.
inline CTalvaneTX500Method MarkedMethod() {
  CTalvaneTX500Method method;
  method.m_nRackType[0] = 11;
  method.m_nRackType[1] = 12;
  method.m_nRackType[2] = 13;
  method.m_nRackType[3] = 14;
  method.m_bRinse = 15;
  method.m_bStandards = 16;
  method.m_nRinseTime = 17;
  method.m_nDownTime = 18;
  method.m_nDefaultVial = 19;
  method.m_nDownValue = 20;
  method.m_strDescription = "marked";
  return method;
}

inline void ExpectSameSettings(const CTalvaneTX500Method& a, const CTalvaneTX500Method& b) {
  for (int i = 0; i < CTalvaneTX500Method::kRackCount; ++i) {
    EXPECT_EQ(a.m_nRackType[i], b.m_nRackType[i]) << "rack " << i + 1;
  }
  EXPECT_EQ(a.m_bRinse, b.m_bRinse);
  EXPECT_EQ(a.m_bStandards, b.m_bStandards);
  EXPECT_EQ(a.m_nRinseTime, b.m_nRinseTime);
  EXPECT_EQ(a.m_nDownTime, b.m_nDownTime);
  EXPECT_EQ(a.m_nDefaultVial, b.m_nDefaultVial);
  EXPECT_EQ(a.m_nDownValue, b.m_nDownValue);
  EXPECT_EQ(a.m_strDescription.Str(), b.m_strDescription.Str());
}
