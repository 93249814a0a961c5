// The writes of CSettingsRegistry: values set and taken out, each a locked replacement of the
// whole file, and none at all when the file holds what is asked already.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/fileaccess/TextChecks.h"
#include "platform/serialport/RegistryDocument.h"
#include "platform/serialport/RegistryFileWrite.h"
#include "platform/serialport/SettingsRegistry.h"

namespace {

CString Folder(const CString& strPath) {
  const int slash = strPath.ReverseFind('/');
  if (slash < 0) {
    return ".";
  }
  return slash == 0 ? CString("/") : strPath.Left(slash);
}

// TRUE when the table holds the value, of the same kind.
bool HoldsValue(const toml::table* pTable, const CRegistryValue& value) {
  const toml::node* pNode = pTable != nullptr ? pTable->get(View(value.m_strName)) : nullptr;
  if (pNode == nullptr) {
    return false;
  }
  if (value.m_nKind == CRegistryValue::kindString) {
    return pNode->is_string() && pNode->value<std::string_view>() == View(value.m_strText);
  }
  return pNode->is_integer() && pNode->value<int64_t>() == static_cast<int64_t>(value.m_nInteger);
}

// TRUE when the document already is what the change would make of it.
bool HoldsAlready(const CRegistryDocument& document, const std::vector<std::string>& parts,
                  const CRegistryValues& values, const std::vector<CString>& removed) {
  if (document.nState != ERegistryFileState::parsed && document.nState != ERegistryFileState::missing) {
    return false;
  }
  CString strFault;
  const toml::table* pTable =
      document.nState == ERegistryFileState::parsed ? FindTable(document.root, parts, "", strFault) : nullptr;
  if (!strFault.IsEmpty()) {
    return false;  // a value where a table of the key should be: the write says so
  }
  const bool bAllThere =
      std::all_of(values.begin(), values.end(), [&](const CRegistryValue& value) { return HoldsValue(pTable, value); });
  const bool bNoneThere = std::none_of(removed.begin(), removed.end(), [&](const CString& strName) {
    return pTable != nullptr && pTable->get(View(strName)) != nullptr;
  });
  return bAllThere && bNoneThere;
}

}  // namespace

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
  // at is the one replaced. A link to nothing is not replaced by a file of its own.
  CString strTarget = m_strPath;
  struct stat stLink {};
  if (::lstat(m_strPath, &stLink) == 0 && S_ISLNK(stLink.st_mode)) {
    char* pszReal = ::realpath(m_strPath, nullptr);
    if (pszReal == nullptr) {
      const int nError = errno;
      char szTarget[PATH_MAX] = {};
      const ssize_t nLength = ::readlink(m_strPath, szTarget, sizeof szTarget - 1);
      m_strLastFailure = "cannot write the registry file " + m_strPath + ": it is a symbolic link to " +
                         CString(nLength > 0 ? szTarget : "?") + ", which cannot be reached (" + OsText(nError) +
                         "); nothing was written";
      return FALSE;
    }
    strTarget = pszReal;
    std::free(pszReal);
  }
  const bool bOnlyRemoving = values.empty();
  if (bOnlyRemoving) {
    // Nothing to take out of a file that is not there: no folder, lock or file is made for it.
    struct stat st {};
    if (::stat(strTarget, &st) != 0 && errno == ENOENT) {
      return TRUE;
    }
  }
  // What the file as it reads now means for the write: go on, done already (or spared), or not at
  // all. A file that holds what is asked already is not written: no lock, no rename, no sync.
  enum class EVerdict { write, done, refused };
  const auto Judge = [&](const CRegistryDocument& document) {
    if (document.nState == ERegistryFileState::unreadable) {
      if (IsSpared(document.strError)) {
        return EVerdict::done;
      }
      m_strLastFailure = document.strError + strUnchanged;
      return EVerdict::refused;
    }
    if (document.nState != ERegistryFileState::corrupt) {
      return HoldsAlready(document, parts, values, removed) ? EVerdict::done : EVerdict::write;
    }
    if (IsSpared(document.strError)) {
      return EVerdict::done;
    }
    // Taking a value out never trades a damaged file for one without its values.
    if (bOnlyRemoving || m_eMode != ERegistryMode::Force) {
      m_strLastFailure = document.strError + strUnchanged +
                         (bOnlyRemoving ? CString()
                                        : CString(" (a write over a file that does not parse is refused unless it is "
                                                  "forced, which keeps the file beside the new one)"));
      return EVerdict::refused;
    }
    return EVerdict::write;
  };
  if (const EVerdict eVerdict = Judge(*LoadRegistryDocument(strTarget)); eVerdict != EVerdict::write) {
    return eVerdict == EVerdict::done ? TRUE : FALSE;
  }
  const CString strFolder = Folder(strTarget);
  if (!MakeFolders(strFolder, m_strLastFailure)) {
    m_strLastFailure = "cannot write the registry file " + m_strPath + ": " + m_strLastFailure;
    return FALSE;
  }

  CRegistryLock lock;
  const auto notice = [this](const CString& strNotice) { Tell(strNotice, FALSE); };
  if (!lock.Acquire(strTarget + ".lock", m_nLockWaitMilliseconds, notice, m_strLastFailure)) {
    m_strLastFailure = "cannot write the registry file " + m_strPath + ": " + m_strLastFailure + strUnchanged;
    return FALSE;
  }

  // Again under the lock: another writer may have changed the file meanwhile.
  const std::shared_ptr<const CRegistryDocument> pDocument = LoadRegistryDocument(strTarget);
  if (const EVerdict eVerdict = Judge(*pDocument); eVerdict != EVerdict::write) {
    return eVerdict == EVerdict::done ? TRUE : FALSE;
  }
  const bool bCorrupt = pDocument->nState == ERegistryFileState::corrupt;
  toml::table root;
  if (!bCorrupt) {
    CopyTable(pDocument->root, root);
  }

  toml::table* pTable = MakeTable(root, parts, strTarget, m_strLastFailure);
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

  const std::string text = FormatRegistryText(root);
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
    if (!HoldsValue(pReread, value)) {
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


  if (bCorrupt) {
    CString strKeepError;
    if (!KeepCorruptFile(strTarget, m_strKeptCorruptFile, strKeepError)) {
      m_strLastFailure = pDocument->strError + "; " + strKeepError + strUnchanged;
      return FALSE;
    }
  }
  if (!ReplaceRegistryFile(strTarget, text, m_strLastFailure)) {
    if (!m_strKeptCorruptFile.IsEmpty()) {
      m_strLastFailure += " (a copy of it was kept as " + m_strKeptCorruptFile + ")";
    }
    return FALSE;
  }
  if (pbChanged != nullptr) {
    *pbChanged = TRUE;
  }
  if (!m_strKeptCorruptFile.IsEmpty()) {
    Tell(pDocument->strError + "; it was kept as " + m_strKeptCorruptFile +
             " and a new registry file was written with only the values just set",
         FALSE);
  }
  return TRUE;
}
