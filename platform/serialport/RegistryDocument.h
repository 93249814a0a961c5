// The registry file as a TOML document: read through the input guard, checked for depth, parsed
// once for as long as its bytes stay the same (one process-wide copy, so that the several reads
// of one port open parse it once), and the table of a key found or made in it. Internal to the
// serial port library; any thread (the shared copy is locked).
#pragma once

#include <toml++/toml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"
#include "platform/serialport/SettingsRegistry.h"

enum class ERegistryFileState { parsed, missing, corrupt, unreadable };

struct CRegistryDocument {
  ERegistryFileState nState = ERegistryFileState::missing;
  toml::table root;
  CString strError;    // for corrupt and unreadable
  unsigned nMode = 0;  // the file's permissions, when it was read
};

// The file at strPath as it reads now. A file whose bytes are those of the last read of that
// path is not parsed again.
std::shared_ptr<const CRegistryDocument> LoadRegistryDocument(const CString& strPath);

inline std::string_view View(const CString& str) { return {str.GetString(), static_cast<size_t>(str.GetLength())}; }
CString OsText(int nError);

// The names of a key "A\B\C"; FALSE with the reason when a name is empty.
BOOL SplitKey(const CString& strKey, std::vector<std::string>& parts, CString& strError);
// The table of the key, or null when it is not there; a name on the way that holds a value
// rather than a table is a fault of the file: null with the reason.
const toml::table* FindTable(const toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                             CString& strError);
toml::table* MakeTable(toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                       CString& strError);
CRegistryValue ValueOf(const std::string& name, const toml::node& node);
// A copy of the document that keeps how its values were written (0xFF stays 0xFF).
void CopyTable(const toml::table& from, toml::table& to);
// The document as the file is written: flat tables, strings in double quotes.
std::string FormatRegistryText(const toml::table& root);
