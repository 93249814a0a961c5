// Files as the registry tests look at them: a file's bytes, a file written whole (its folders
// made), and the names in a folder, sorted.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strText) {
  std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file << strText;
}

inline std::vector<std::string> FilesIn(const std::string& strFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
