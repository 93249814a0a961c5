/*
 * Reads strings and whole numbers out of the registry file and holds the mode and notice handler
 * shared by the process. Each read goes through ReadKey, which loads the document and fills a list
 * of values; FindString or FindInteger then picks one by name and checks its kind. Absence and
 * error both come back as FALSE from the single-value reads, so m_strLastFailure, emptied at the
 * start of each step, is what tells them apart. The shared state is touched only under its mutex.
 */
#include "platform/serialport/SettingsRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/serialport/RegistryDocument.h"

namespace {

constexpr const char* kRegistryFileName = "registry.toml";

// What the process has set for every registry object, and the notices already given.
struct CRegistryProcessState {
  // Guards the three members below.
  std::mutex mutex;
  ERegistryMode eDefaultMode = ERegistryMode::Normal;
  CRegistryNoticeHandler handler;
  std::set<std::string> told;  // paths whose spared-file notice was given
};

CRegistryProcessState& ProcessState() {
  // Built on the first call, so a registry object made during static initialization elsewhere
  // finds it ready.
  static CRegistryProcessState state;
  return state;
}

}  // namespace

CRegistryValue CRegistryValue::String(const CString& strName, const CString& strValue) {
  CRegistryValue value;
  value.m_strName = strName;
  value.m_nKind = kindString;
  value.m_strText = strValue;
  return value;
}

CRegistryValue CRegistryValue::Integer(const CString& strName, long long nValue) {
  CRegistryValue value;
  value.m_strName = strName;
  value.m_nKind = kindInteger;
  value.m_nInteger = nValue;
  // The text is filled for a number too, because FindString quotes m_strText when it reports a
  // wrong kind.
  value.m_strText.Format("%lld", nValue);
  return value;
}

CSettingsRegistry::CSettingsRegistry() : m_strPath(ResolvePath()), m_eMode(GetDefaultMode()) {}

CSettingsRegistry::CSettingsRegistry(const CString& strPath) : m_strPath(strPath), m_eMode(GetDefaultMode()) {}

ERegistryMode CSettingsRegistry::SetDefaultMode(ERegistryMode eMode) {
  CRegistryProcessState& state = ProcessState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const ERegistryMode eOld = state.eDefaultMode;
  state.eDefaultMode = eMode;
  // Cleared even if eMode equals the old mode: setting the same mode again also lets the notices
  // be repeated.
  state.told.clear();
  return eOld;
}

ERegistryMode CSettingsRegistry::GetDefaultMode() {
  CRegistryProcessState& state = ProcessState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.eDefaultMode;
}

CRegistryNoticeHandler CSettingsRegistry::SetNoticeHandler(CRegistryNoticeHandler handler) {
  CRegistryProcessState& state = ProcessState();
  std::lock_guard<std::mutex> lock(state.mutex);
  CRegistryNoticeHandler old = std::move(state.handler);
  state.handler = std::move(handler);
  return old;
}

void CSettingsRegistry::Tell(const CString& strNotice, BOOL bOnce) {
  // Several notices of one call are joined, as in "a; b". ReadKey and Rewrite empty the text when
  // they start; Tell itself only appends.
  if (!m_strLastNotice.IsEmpty()) {
    m_strLastNotice += "; ";
  }
  m_strLastNotice += strNotice;
  CRegistryNoticeHandler handler;
  {
    CRegistryProcessState& state = ProcessState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The path is the key, not the wording: a second, different once-only notice for the same path
    // stops here too. It is already in m_strLastNotice by then. The path is recorded even with no
    // handler installed, so one installed later hears nothing about it until SetDefaultMode clears
    // the set.
    if (bOnce && !state.told.insert(m_strPath.Str()).second) {
      return;
    }
    // A copy, so the call below stays valid if another thread replaces the handler meanwhile.
    handler = state.handler;
  }
  // Outside the lock: a handler may well use a registry itself.
  if (handler) {
    handler(strNotice);
  }
}

BOOL CSettingsRegistry::IsSpared(const CString& strWhy) {
  if (m_eMode != ERegistryMode::SpareDamaged) {
    return FALSE;
  }
  Tell(strWhy + "; this run reads nothing from it and writes nothing to it, and it stays as it is", TRUE);
  return TRUE;
}

CString CSettingsRegistry::ResolvePath() {
  const char* pszRegistry = std::getenv("TREVORA_REGISTRY");
  if (pszRegistry != nullptr && *pszRegistry != '\0') {
    return pszRegistry;
  }
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  // Testing for the slash rejects an empty value and a relative one at once.
  if (pszConfig != nullptr && *pszConfig == '/') {
    return CString(pszConfig) + "/trevora/" + kRegistryFileName;
  }
  CString strHome = std::getenv("HOME");
  if (strHome.IsEmpty()) {
    struct passwd entry {};
    struct passwd* pEntry = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null pEntry when the user has no account entry, so both need
    // checking.
    if (getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &pEntry) == 0 && pEntry != nullptr &&
        pEntry->pw_dir != nullptr) {
      strHome = pEntry->pw_dir;
    }
  }
  if (strHome.IsEmpty()) {
    strHome = "/";
  }
  if (strHome.GetLength() > 1 && strHome[strHome.GetLength() - 1] == '/') {
    strHome = strHome.Left(strHome.GetLength() - 1);
  }
  return strHome + "/.config/trevora/" + kRegistryFileName;
}

CString CSettingsRegistry::KeyToTableName(const CString& strKey) {
  CString str = strKey;
  for (int i = 0; i < str.GetLength(); ++i) {
    if (str[i] == '\\') {
      str.SetAt(i, '.');
    }
  }
  return "[" + str + "]";
}

BOOL CSettingsRegistry::ReadString(const CString& strKey, const CString& strName, CString& strValue) {
  CRegistryValues values;
  // The && matters: after a failed ReadKey, FindString would empty the reason it left. On FALSE
  // strValue keeps what the caller put in it, such as a default.
  return ReadKey(strKey, &strName, values) && FindString(strKey, values, strName, strValue);
}

BOOL CSettingsRegistry::ReadInteger(const CString& strKey, const CString& strName, long long& nValue) {
  CRegistryValues values;
  return ReadKey(strKey, &strName, values) && FindInteger(strKey, values, strName, nValue);
}

BOOL CSettingsRegistry::FindString(const CString& strKey, const CRegistryValues& values, const CString& strName,
                                   CString& strValue) {
  // Only the failure is emptied; a notice left by ReadKey must survive this step.
  m_strLastFailure.Empty();
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const CRegistryValue& value) { return value.m_strName == strName; });
  if (it == values.end()) {
    return FALSE;
  }
  if (it->m_nKind != CRegistryValue::kindString) {
    m_strLastFailure = strName + " = " + it->m_strText + " under " + KeyToTableName(strKey) + " in " + m_strPath +
                       " is not a string (put it in double quotes)";
    return FALSE;
  }
  strValue = it->m_strText;
  return TRUE;
}

BOOL CSettingsRegistry::FindInteger(const CString& strKey, const CRegistryValues& values, const CString& strName,
                                    long long& nValue) {
  m_strLastFailure.Empty();
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const CRegistryValue& value) { return value.m_strName == strName; });
  if (it == values.end()) {
    return FALSE;
  }
  if (it->m_nKind != CRegistryValue::kindInteger) {
    // A string is shown in its quotes: DataBits = "8" is not DataBits = 8.
    const bool bString = it->m_nKind == CRegistryValue::kindString;
    m_strLastFailure = strName + " = " + (bString ? "\"" + it->m_strText + "\"" : it->m_strText) + " under " +
                       KeyToTableName(strKey) + " in " + m_strPath +
                       (bString ? " is a string, not a whole number" : " is not a whole number");
    return FALSE;
  }
  nValue = it->m_nInteger;
  return TRUE;
}

BOOL CSettingsRegistry::ReadValues(const CString& strKey, CRegistryValues& values) {
  return ReadKey(strKey, nullptr, values);
}

// TRUE means the question was answered, not that anything was found: a missing file, a spared one,
// an absent table and an absent name all give TRUE with an empty list. FALSE is left for a key
// that cannot be split, a file that cannot be used, or a path through the file that FindTable
// reports as faulty.
BOOL CSettingsRegistry::ReadKey(const CString& strKey, const CString* pName, CRegistryValues& values) {
  m_strLastFailure.Empty();
  m_strLastNotice.Empty();
  values.clear();
  std::vector<std::string> parts;
  if (!SplitKey(strKey, parts, m_strLastFailure)) {
    return FALSE;
  }
  // Held until the return, since pTable and the nodes below point into this document.
  const std::shared_ptr<const CRegistryDocument> pDocument = LoadRegistryDocument(m_strPath);
  if (pDocument->nState == ERegistryFileState::missing) {
    return TRUE;
  }
  // IsSpared gives a notice as a side effect, so it must come after the state test and not be
  // asked about a file that parsed.
  if ((pDocument->nState == ERegistryFileState::corrupt || pDocument->nState == ERegistryFileState::unreadable) &&
      IsSpared(pDocument->strError)) {
    return TRUE;
  }
  if (pDocument->nState != ERegistryFileState::parsed) {
    m_strLastFailure = pDocument->strError;
    return FALSE;
  }
  const toml::table* pTable = FindTable(pDocument->root, parts, m_strPath, m_strLastFailure);
  if (pTable == nullptr) {
    // Null has two meanings: no such table, which is no error, or a fault on the way to it, for
    // which FindTable has set the reason.
    return m_strLastFailure.IsEmpty() ? TRUE : FALSE;
  }
  if (pName != nullptr) {
    // Unlike the loop below, this does not skip a sub-table of that name, so the caller reports a
    // wrong kind instead of nothing found.
    if (const toml::node* pNode = pTable->get(View(*pName))) {
      values.push_back(ValueOf(pName->Str(), *pNode));
    }
    return TRUE;
  }
  for (const auto& [key, node] : *pTable) {
    if (!node.is_table()) {
      values.push_back(ValueOf(std::string(key.str()), node));
    }
  }
  return TRUE;
}
