#include "platform/serialport/SettingsRegistry.h"

#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/TextChecks.h"
#include "platform/fileaccess/TomlNesting.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kRegistryFileName = "registry.toml";

CString OsText(int nError) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  return CString(strerror_r(nError, buffer, sizeof buffer));
}

CString Quoted(const CString& str) { return CString("\"") + str + "\""; }


std::string_view View(const CString& str) { return {str.GetString(), static_cast<size_t>(str.GetLength())}; }

// The names of a key "A\B\C"; FALSE with the reason when a name is empty.
BOOL SplitKey(const CString& strKey, std::vector<std::string>& parts, CString& strError) {
  parts.clear();
  const std::string& text = strKey.Str();
  if (text.empty()) {
    strError = "the registry key is empty";
    return FALSE;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('\\', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) {
      strError = "registry key " + Quoted(strKey) + " has an empty name (a backslash at an end or two together)";
      return FALSE;
    }
    parts.push_back(part);
    if (slash == std::string::npos) {
      return TRUE;
    }
    start = slash + 1;
  }
}

CString JoinParts(const std::vector<std::string>& parts, size_t nCount) {
  CString str;
  for (size_t i = 0; i < nCount && i < parts.size(); ++i) {
    if (i > 0) {
      str += '.';
    }
    str += parts[i].c_str();
  }
  return str;
}

CString Folder(const CString& strPath) {
  const int slash = strPath.ReverseFind('/');
  if (slash < 0) {
    return ".";
  }
  return slash == 0 ? CString("/") : strPath.Left(slash);
}

// What reading the file found.
enum class FileState { parsed, missing, corrupt, unreadable };

struct CLoadedFile {
  FileState nState = FileState::missing;
  toml::table root;
  CString strError;  // for corrupt and unreadable
  mode_t nMode = 0644;
};

CLoadedFile LoadFile(const CString& strPath) {
  CLoadedFile loaded;
  // Through the input guard: a FIFO, a device or a folder in the file's place is refused at
  // once, never waited on.
  CInputFile file;
  CFileAccessError error;
  std::string text;
  if (!file.Open(strPath.Str(), kRegistryFileInput, error) || !file.ReadAll(text, error)) {
    if (error.m_nOsError == ENOENT) {
      loaded.nState = FileState::missing;
    } else {
      loaded.nState = FileState::unreadable;
      loaded.strError = "cannot read the registry file " + strPath + ": " + CString(std::string_view(error.m_strReason));
    }
    return loaded;
  }
  loaded.nMode = file.GetMode() & 07777;
  file.Close();
  if (!CheckTomlDepth(text, strPath.Str(), error)) {
    loaded.nState = FileState::corrupt;
    loaded.strError.Format("the registry file %s does not parse: line %d: %s", strPath.GetString(), error.m_nLine,
                           error.m_strReason.c_str());
    return loaded;
  }
  try {
    loaded.root = toml::parse(text, std::string(strPath.Str()));
    loaded.nState = FileState::parsed;
  } catch (const toml::parse_error& parseError) {
    loaded.nState = FileState::corrupt;
    CString strWhere;
    strWhere.Format("line %u, column %u", static_cast<unsigned>(parseError.source().begin.line),
                    static_cast<unsigned>(parseError.source().begin.column));
    loaded.strError =
        "the registry file " + strPath + " does not parse: " + strWhere + ": " + CString(parseError.description());
  }
  return loaded;
}

// The table of the key, or null when it is not there. A name on the way that holds a value
// rather than a table is a fault of the file: null with the reason.
const toml::table* FindTable(const toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                             CString& strError) {
  const toml::table* pTable = &root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const toml::node* pNode = pTable->get(parts[i]);
    if (pNode == nullptr) {
      return nullptr;
    }
    pTable = pNode->as_table();
    if (pTable == nullptr) {
      strError = JoinParts(parts, i + 1) + " in " + strPath + " is a value, not a table";
      return nullptr;
    }
  }
  return pTable;
}

toml::table* MakeTable(toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                       CString& strError) {
  toml::table* pTable = &root;
  for (size_t i = 0; i < parts.size(); ++i) {
    toml::node* pNode = pTable->get(parts[i]);
    if (pNode == nullptr) {
      pNode = &pTable->insert_or_assign(parts[i], toml::table{}).first->second;
    }
    pTable = pNode->as_table();
    if (pTable == nullptr) {
      strError = JoinParts(parts, i + 1) + " in " + strPath + " is a value, not a table";
      return nullptr;
    }
  }
  return pTable;
}

CRegistryValue ValueOf(const std::string& name, const toml::node& node) {
  CRegistryValue value;
  value.m_strName = CString(std::string_view(name));  // whole, a NUL (\u0000) included
  if (const auto* pString = node.as_string()) {
    value.m_nKind = CRegistryValue::kindString;
    value.m_strText = CString(std::string_view(pString->get()));
  } else if (const auto* pInteger = node.as_integer()) {
    value.m_nKind = CRegistryValue::kindInteger;
    value.m_nInteger = pInteger->get();
    value.m_strText.Format("%lld", value.m_nInteger);
  } else {
    value.m_nKind = CRegistryValue::kindOther;
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << toml::toml_formatter(node);
    value.m_strText = CString(std::string_view(os.str()));
  }
  return value;
}

// mkdir -p, with folders only the user can enter, as the XDG rules ask of a config folder.
BOOL MakeFolders(const CString& strFolder, CString& strError) {
  std::string path = strFolder.Str();
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') {
      continue;
    }
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      strError = "cannot create the folder " + CString(prefix.c_str()) + ": " + OsText(errno);
      return FALSE;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    strError = "cannot create the folder " + strFolder + ": " + OsText(errno);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    strError = "cannot create the folder " + strFolder + ": " + OsText(ENOTDIR);
    return FALSE;
  }
  return TRUE;
}

// An flock on "<file>.lock": held for the whole read-change-write of one writer, so that two
// writers at once do not drop each other's values. The lock file stays, as removing it would let
// a third writer lock a new file while the second still holds the old one.
class CRegistryLock {
 public:
  ~CRegistryLock() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }

  BOOL Acquire(const CString& strLockPath, CString& strError) {
    do {
      // Read-only is enough for flock, and lets a lock file made by another account be used.
      m_fd = ::open(strLockPath, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
      strError = "cannot create the lock file " + strLockPath + ": " + OsText(errno);
      return FALSE;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CSettingsRegistry::kLockWaitMilliseconds);
    auto pause = std::chrono::milliseconds(1);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      const int nError = errno;
      if (nError == EINTR) {
        continue;
      }
      if (nError != EWOULDBLOCK) {
        strError = "cannot lock " + strLockPath + ": " + OsText(nError);
        return FALSE;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        strError.Format("another process has held the lock %s for more than %d ms", strLockPath.GetString(),
                        CSettingsRegistry::kLockWaitMilliseconds);
        return FALSE;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return TRUE;
  }

 private:
  int m_fd = -1;
};

BOOL WriteAll(int fd, const std::string& text, int& nError) {
  const char* p = text.data();
  size_t nLeft = text.size();
  while (nLeft > 0) {
    const ssize_t n = ::write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      nError = n < 0 ? errno : EIO;
      return FALSE;
    }
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return TRUE;
}

// "<file>.corrupt-YYYYMMDD-HHMMSS", with "-2", "-3", ... when that name is taken. The old file
// gets the new name as a hard link, so that the registry file itself never goes missing; where
// the file system has no hard links it is renamed (the caller holds the lock).
BOOL KeepCorruptFile(const CString& strPath, CString& strKept, CString& strError) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const CString strBase = strPath + ".corrupt-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    CString strName = strBase;
    if (n > 1) {
      strName.AppendFormat("-%d", n);
    }
    if (::link(strPath, strName) == 0) {
      strKept = strName;
      return TRUE;
    }
    const int nError = errno;
    if (nError == EEXIST) {
      continue;
    }
    if (nError == EPERM || nError == EOPNOTSUPP || nError == EXDEV || nError == EMLINK) {
      struct stat st {};
      if (::lstat(strName, &st) == 0) {
        continue;
      }
      if (::rename(strPath, strName) == 0) {
        strKept = strName;
        return TRUE;
      }
    }
    strError = "cannot keep the registry file that does not parse as " + strName + ": " + OsText(errno);
    return FALSE;
  }
  strError = "cannot keep the registry file that does not parse: every name " + strBase + "-N is taken";
  return FALSE;
}

void SyncFolder(const CString& strFolder) {
  const int fd = ::open(strFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    // Some file systems cannot sync a folder (EINVAL); the rename is made all the same.
    ::fsync(fd);
    ::close(fd);
  }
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
  value.m_strText.Format("%lld", nValue);
  return value;
}

CSettingsRegistry::CSettingsRegistry() : m_strPath(ResolvePath()) {}

CSettingsRegistry::CSettingsRegistry(const CString& strPath) : m_strPath(strPath) {}

CString CSettingsRegistry::ResolvePath() {
  const char* pszRegistry = std::getenv("TREVORA_REGISTRY");
  if (pszRegistry != nullptr && *pszRegistry != '\0') {
    return pszRegistry;
  }
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && *pszConfig == '/') {
    return CString(pszConfig) + "/trevora/" + kRegistryFileName;
  }
  CString strHome = std::getenv("HOME");
  if (strHome.IsEmpty()) {
    struct passwd entry {};
    struct passwd* pEntry = nullptr;
    char buffer[4096];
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

BOOL CSettingsRegistry::ReadValue(const CString& strKey, const CString& strName, CRegistryValue& value) {
  m_strLastFailure.Empty();
  std::vector<std::string> parts;
  if (!SplitKey(strKey, parts, m_strLastFailure)) {
    return FALSE;
  }
  CLoadedFile loaded = LoadFile(m_strPath);
  if (loaded.nState == FileState::missing) {
    return FALSE;
  }
  if (loaded.nState != FileState::parsed) {
    m_strLastFailure = loaded.strError;
    return FALSE;
  }
  const toml::table* pTable = FindTable(loaded.root, parts, m_strPath, m_strLastFailure);
  if (pTable == nullptr) {
    return FALSE;
  }
  const toml::node* pNode = pTable->get(View(strName));
  if (pNode == nullptr) {
    return FALSE;
  }
  value = ValueOf(strName.Str(), *pNode);
  return TRUE;
}

BOOL CSettingsRegistry::ReadString(const CString& strKey, const CString& strName, CString& strValue) {
  CRegistryValue value;
  if (!ReadValue(strKey, strName, value)) {
    return FALSE;
  }
  if (value.m_nKind != CRegistryValue::kindString) {
    m_strLastFailure = strName + " = " + value.m_strText + " under " + KeyToTableName(strKey) + " in " + m_strPath +
                       " is not a string (put it in double quotes)";
    return FALSE;
  }
  strValue = value.m_strText;
  return TRUE;
}

BOOL CSettingsRegistry::ReadInteger(const CString& strKey, const CString& strName, long long& nValue) {
  CRegistryValue value;
  if (!ReadValue(strKey, strName, value)) {
    return FALSE;
  }
  if (value.m_nKind != CRegistryValue::kindInteger) {
    m_strLastFailure = strName + " = " + value.m_strText + " under " + KeyToTableName(strKey) + " in " + m_strPath +
                       " is not a whole number";
    return FALSE;
  }
  nValue = value.m_nInteger;
  return TRUE;
}

BOOL CSettingsRegistry::ReadValues(const CString& strKey, CRegistryValues& values) {
  m_strLastFailure.Empty();
  values.clear();
  std::vector<std::string> parts;
  if (!SplitKey(strKey, parts, m_strLastFailure)) {
    return FALSE;
  }
  CLoadedFile loaded = LoadFile(m_strPath);
  if (loaded.nState == FileState::missing) {
    return TRUE;
  }
  if (loaded.nState != FileState::parsed) {
    m_strLastFailure = loaded.strError;
    return FALSE;
  }
  const toml::table* pTable = FindTable(loaded.root, parts, m_strPath, m_strLastFailure);
  if (pTable == nullptr) {
    return m_strLastFailure.IsEmpty() ? TRUE : FALSE;
  }
  for (const auto& [key, node] : *pTable) {
    if (!node.is_table()) {
      values.push_back(ValueOf(std::string(key.str()), node));
    }
  }
  return TRUE;
}

BOOL CSettingsRegistry::WriteString(const CString& strKey, const CString& strName, const CString& strValue) {
  return WriteValues(strKey, {CRegistryValue::String(strName, strValue)});
}

BOOL CSettingsRegistry::WriteInteger(const CString& strKey, const CString& strName, long long nValue) {
  return WriteValues(strKey, {CRegistryValue::Integer(strName, nValue)});
}

BOOL CSettingsRegistry::WriteValues(const CString& strKey, const CRegistryValues& values) {
  return Rewrite(strKey, values, {}, nullptr);
}

BOOL CSettingsRegistry::RemoveValue(const CString& strKey, const CString& strName, BOOL* pbRemoved) {
  if (strName.IsEmpty()) {
    m_strLastFailure = "a value to remove from " + KeyToTableName(strKey) + " has no name";
    return FALSE;
  }
  return Rewrite(strKey, {}, {strName}, pbRemoved);
}

BOOL CSettingsRegistry::Rewrite(const CString& strKey, const CRegistryValues& values,
                                const std::vector<CString>& removed, BOOL* pbChanged) {
  if (pbChanged != nullptr) {
    *pbChanged = FALSE;
  }
  m_strLastFailure.Empty();
  m_strLastNotice.Empty();
  m_strKeptCorruptFile.Empty();
  const CString strUnchanged = "; the registry file was not changed";

  std::vector<std::string> parts;
  if (!SplitKey(strKey, parts, m_strLastFailure)) {
    return FALSE;
  }
  for (const std::string& part : parts) {
    if (const size_t nBad = FindInvalidUtf8(part); nBad != std::string_view::npos) {
      m_strLastFailure.Format(
          "a name in the registry key is not UTF-8 text (byte %zu of that name): a registry file "
          "is TOML, UTF-8 text%s",
          nBad + 1, strUnchanged.GetString());
      return FALSE;
    }
  }
  for (const CRegistryValue& value : values) {
    if (value.m_strName.IsEmpty()) {
      m_strLastFailure = "a value for " + KeyToTableName(strKey) + " has no name";
      return FALSE;
    }
    if (const size_t nBad = FindInvalidUtf8(View(value.m_strName)); nBad != std::string_view::npos) {
      m_strLastFailure.Format("a value name for %s is not UTF-8 text (byte %zu): a registry file is TOML, UTF-8 text%s",
                              KeyToTableName(strKey).GetString(), nBad + 1, strUnchanged.GetString());
      return FALSE;
    }
    if (value.m_nKind == CRegistryValue::kindString) {
      if (const size_t nBad = FindInvalidUtf8(View(value.m_strText)); nBad != std::string_view::npos) {
        m_strLastFailure.Format("%s under %s is not UTF-8 text (byte %zu): a registry file is TOML, UTF-8 text%s",
                                value.m_strName.GetString(), KeyToTableName(strKey).GetString(), nBad + 1,
                                strUnchanged.GetString());
        return FALSE;
      }
    }
    if (value.m_nKind == CRegistryValue::kindOther) {
      m_strLastFailure = value.m_strName + ": only strings and whole numbers can be written to the registry";
      return FALSE;
    }
  }
  if (m_strPath.IsEmpty()) {
    m_strLastFailure = "no registry file: the path is empty";
    return FALSE;
  }

  // A registry file that is a link (to a dotfiles folder, say) stays a link: the file it points
  // at is the one replaced.
  CString strTarget = m_strPath;
  {
    char resolved[PATH_MAX];
    struct stat st {};
    if (::lstat(m_strPath, &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(m_strPath, resolved) != nullptr) {
      strTarget = resolved;
    }
  }
  const CString strFolder = Folder(strTarget);
  if (values.empty()) {
    // Nothing to take out of a file that is not there: no folder, lock or file is made for it.
    struct stat st {};
    if (::stat(strTarget, &st) != 0 && errno == ENOENT) {
      return TRUE;
    }
  }
  if (!MakeFolders(strFolder, m_strLastFailure)) {
    m_strLastFailure = "cannot write the registry file " + m_strPath + ": " + m_strLastFailure;
    return FALSE;
  }

  CRegistryLock lock;
  if (!lock.Acquire(strTarget + ".lock", m_strLastFailure)) {
    m_strLastFailure = "cannot write the registry file " + m_strPath + ": " + m_strLastFailure + strUnchanged;
    return FALSE;
  }

  CLoadedFile loaded = LoadFile(strTarget);
  if (loaded.nState == FileState::unreadable) {
    m_strLastFailure = loaded.strError + strUnchanged;
    return FALSE;
  }
  if (!removed.empty() && values.empty()) {
    // Nothing is added: a file that does not parse is not replaced by one without its values, and
    // a name that is not there leaves the file as it is.
    if (loaded.nState == FileState::corrupt) {
      m_strLastFailure = loaded.strError + strUnchanged;
      return FALSE;
    }
    const toml::table* pFound = FindTable(loaded.root, parts, strTarget, m_strLastFailure);
    const bool bAnyThere = pFound != nullptr && std::any_of(removed.begin(), removed.end(), [&](const CString& strName) {
                             return pFound->get(View(strName)) != nullptr;
                           });
    if (!bAnyThere) {
      return m_strLastFailure.IsEmpty();
    }
  }
  if (loaded.nState == FileState::corrupt) {
    loaded.root = toml::table{};
  }

  toml::table* pTable = MakeTable(loaded.root, parts, strTarget, m_strLastFailure);
  if (pTable == nullptr) {
    m_strLastFailure = "cannot write " + KeyToTableName(strKey) + ": " + m_strLastFailure + strUnchanged;
    return FALSE;
  }
  for (const CRegistryValue& value : values) {
    if (const toml::node* pOld = pTable->get(View(value.m_strName)); pOld != nullptr && pOld->is_table()) {
      m_strLastFailure = "cannot write " + value.m_strName + " under " + KeyToTableName(strKey) + " in " + strTarget +
                         ": it is a table there" + strUnchanged;
      return FALSE;
    }
    if (value.m_nKind == CRegistryValue::kindString) {
      pTable->insert_or_assign(value.m_strName.Str(), value.m_strText.Str());
    } else {
      pTable->insert_or_assign(value.m_strName.Str(), static_cast<int64_t>(value.m_nInteger));
    }
  }
  for (const CString& strName : removed) {
    if (const toml::node* pOld = pTable->get(View(strName)); pOld != nullptr && pOld->is_table()) {
      m_strLastFailure = "cannot remove " + strName + " under " + KeyToTableName(strKey) + " in " + strTarget +
                         ": it is a table there" + strUnchanged;
      return FALSE;
    }
    pTable->erase(View(strName));
  }

  std::ostringstream os;
  os.imbue(std::locale::classic());
  // Flat tables and strings in double quotes: the file looks as a user would have written it.
  // No multi-line strings: the writer would put a value that starts with a newline right after
  // the opening quotes, where TOML drops it.
  constexpr auto kFlags = toml::toml_formatter::default_flags &
                          ~(toml::format_flags::indentation | toml::format_flags::allow_literal_strings |
                            toml::format_flags::allow_multi_line_strings);
  os << toml::toml_formatter(loaded.root, kFlags);
  std::string text = os.str();
  if (!text.empty() && text.back() != '\n') {
    text += '\n';
  }
  // What is written must read back, and as the values given; anything else would trade a good
  // file for a bad one, or store something else than was asked (the TOML writer leaves a name
  // with a control character in it unquoted, for one).
  toml::table reread;
  try {
    reread = toml::parse(text);
  } catch (const toml::parse_error& error) {
    m_strLastFailure = "cannot write the registry file " + strTarget + ": the new contents would not parse (" +
                       CString(error.description()) + ")" + strUnchanged;
    return FALSE;
  }
  CString strIgnored;
  const toml::table* pReread = FindTable(reread, parts, strTarget, strIgnored);
  for (const CRegistryValue& value : values) {
    const toml::node* pNode = pReread != nullptr ? pReread->get(View(value.m_strName)) : nullptr;
    const bool bSame = pNode != nullptr && (value.m_nKind == CRegistryValue::kindString
                                                ? pNode->value<std::string_view>() == View(value.m_strText)
                                                : pNode->value<int64_t>() == static_cast<int64_t>(value.m_nInteger));
    if (!bSame) {
      m_strLastFailure = "cannot write " + value.m_strName + " under " + KeyToTableName(strKey) + " in " + strTarget +
                         ": the file would not read back as the value given (is there a control character in the "
                         "name?)" +
                         strUnchanged;
      return FALSE;
    }
  }
  for (const CString& strName : removed) {
    if (pReread != nullptr && pReread->get(View(strName)) != nullptr) {
      m_strLastFailure = "cannot remove " + strName + " under " + KeyToTableName(strKey) + " in " + strTarget +
                         ": the file would still hold it" + strUnchanged;
      return FALSE;
    }
  }

  CString strTemp = strTarget + ".tmp-XXXXXX";
  std::string tempName = strTemp.Str();
  const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) {
    m_strLastFailure = "cannot write the registry file " + strTarget + ": cannot create a file in " + strFolder + ": " +
                       OsText(errno) + strUnchanged;
    return FALSE;
  }
  strTemp = tempName.c_str();
  auto fail = [&](const char* pszStep, int nError) {
    ::close(fd);
    ::unlink(strTemp);
    m_strLastFailure = "cannot write the registry file " + strTarget + ": " + pszStep + " " + strTemp + ": " +
                       OsText(nError) + strUnchanged;
    return FALSE;
  };
  int nError = 0;
  if (::fchmod(fd, loaded.nMode) != 0) {
    return fail("cannot set the mode of", errno);
  }
  if (!WriteAll(fd, text, nError)) {
    return fail("cannot write", nError);
  }
  if (::fsync(fd) != 0) {
    return fail("cannot sync", errno);
  }
  if (::close(fd) != 0) {
    const int nCloseError = errno;
    ::unlink(strTemp);
    m_strLastFailure = "cannot write the registry file " + strTarget + ": cannot close " + strTemp + ": " +
                       OsText(nCloseError) + strUnchanged;
    return FALSE;
  }

  if (loaded.nState == FileState::corrupt) {
    CString strKeepError;
    if (!KeepCorruptFile(strTarget, m_strKeptCorruptFile, strKeepError)) {
      ::unlink(strTemp);
      m_strLastFailure = loaded.strError + "; " + strKeepError + strUnchanged;
      return FALSE;
    }
  }
  if (::rename(strTemp, strTarget) != 0) {
    const int nRenameError = errno;
    ::unlink(strTemp);
    m_strLastFailure = "cannot write the registry file " + strTarget + ": cannot rename " + strTemp +
                       " to it: " + OsText(nRenameError) + strUnchanged;
    if (!m_strKeptCorruptFile.IsEmpty()) {
      m_strLastFailure += " (a copy of it was kept as " + m_strKeptCorruptFile + ")";
    }
    return FALSE;
  }
  SyncFolder(strFolder);
  if (pbChanged != nullptr) {
    *pbChanged = TRUE;
  }
  if (!m_strKeptCorruptFile.IsEmpty()) {
    m_strLastNotice = loaded.strError + "; it was kept as " + m_strKeptCorruptFile +
                      " and a new registry file was written with only the values just set";
  }
  return TRUE;
}
