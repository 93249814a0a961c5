// CSettingsRegistry: the settings registry file, TOML, in which a registry key "A\B\C" is the
// table [A.B.C]. The port library keeps its settings there, and the trevora program reads and
// sets the user's Port through it. An object belongs to one thread at a time; several objects,
// threads and processes may read and write the same file at once (writes are locked and atomic).
// The process-wide mode and notice handler may be set from any thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

// One value of a key, as read from or to be written to the file.
struct TREVORA_EXPORT CRegistryValue {
  enum Kind { kindString, kindInteger, kindOther };

  CString m_strName;
  Kind m_nKind = kindString;
  // The string of a kindString value; for kindOther (a boolean, a float, a date, an array or a
  // table) the value as TOML writes it. Values of kindOther are read only, never written.
  CString m_strText;
  long long m_nInteger = 0;

  static CRegistryValue String(const CString& strName, const CString& strValue);
  static CRegistryValue Integer(const CString& strName, long long nValue);
};

using CRegistryValues = std::vector<CRegistryValue>;

// What is done with a registry file that does not parse.
enum class ERegistryMode {
  Normal,        // reads fail with the reason; a write over it is refused and changes nothing
  Force,         // as Normal, but a write keeps it beside the new file (GetKeptCorruptFile) and says so
  SpareDamaged,  // it (or one that cannot be read: a FIFO, a folder) is neither read nor written:
                 // reads find nothing, writes store nothing; said once
};

// Told what a user should hear: a damaged file spared or kept, a wait for the lock.
using CRegistryNoticeHandler = std::function<void(const CString& strNotice)>;

class TREVORA_EXPORT CSettingsRegistry {
 public:
  // The file that ResolvePath names now.
  CSettingsRegistry();
  explicit CSettingsRegistry(const CString& strPath);

  // $TREVORA_REGISTRY, else $XDG_CONFIG_HOME/trevora/registry.toml, else
  // $HOME/.config/trevora/registry.toml (the account's home when HOME is unset). Empty values
  // count as unset, and so does a relative XDG_CONFIG_HOME, as the XDG rules say.
  static CString ResolvePath();
  // How a key looks in the file: "Inlets\InletKernel\Trevora" -> "[Inlets.InletKernel.Trevora]".
  static CString KeyToTableName(const CString& strKey);

  const CString& GetPath() const { return m_strPath; }

  // The mode new objects take (Normal at the start); returns the one it replaces. Notices said
  // once are said again after a change of mode.
  static ERegistryMode SetDefaultMode(ERegistryMode eMode);
  static ERegistryMode GetDefaultMode();
  // Installs the handler (an empty one removes it); returns the one it replaces. Without one,
  // notices are only in GetLastNotice.
  static CRegistryNoticeHandler SetNoticeHandler(CRegistryNoticeHandler handler);

  // This object's mode, the default one when it was made.
  void SetMode(ERegistryMode eMode) { m_eMode = eMode; }
  ERegistryMode GetMode() const { return m_eMode; }
  // How long a write waits for another writer's lock before it gives up (a notice after a second).
  void SetLockWait(int nMilliseconds) { m_nLockWaitMilliseconds = nMilliseconds; }

  // TRUE and the value when the key holds a value of that name and kind. FALSE otherwise: with
  // GetLastFailure empty when the file, the key or the value is simply not there; with the
  // reason when the file cannot be read or does not parse, or the value has another kind.
  BOOL ReadString(const CString& strKey, const CString& strName, CString& strValue);
  BOOL ReadInteger(const CString& strKey, const CString& strName, long long& nValue);
  // Every value of the key (not its sub-tables), ordered by name; none when the file or the
  // key is missing. FALSE only when the file cannot be read or does not parse.
  BOOL ReadValues(const CString& strKey, CRegistryValues& values);
  // As ReadString and ReadInteger, from the values of the key that ReadValues gave: several
  // values taken from one read of the file.
  BOOL FindString(const CString& strKey, const CRegistryValues& values, const CString& strName, CString& strValue);
  BOOL FindInteger(const CString& strKey, const CRegistryValues& values, const CString& strName, long long& nValue);

  // Sets these values of the key, creating the key, the file and its folder as needed, and keeps
  // every other key and value. TRUE when the file holds them; a file that holds them already is
  // not written at all. A file that does not parse is dealt with as the mode says (Force: kept
  // beside the new one, GetKeptCorruptFile and GetLastNotice say where). A path that is a link is
  // written through to the file it names; a link to nothing is refused. On FALSE nothing changed.
  BOOL WriteValues(const CString& strKey, const CRegistryValues& values);
  BOOL WriteString(const CString& strKey, const CString& strName, const CString& strValue);
  BOOL WriteInteger(const CString& strKey, const CString& strName, long long nValue);
  // Takes the value of that name out of the key, keeping every other key and value, with the
  // same care as a write. TRUE when the file no longer holds it, also when it never did (then the
  // file is not touched, and bRemoved, if given, is FALSE). A file that does not parse is left
  // as it is: FALSE with the reason.
  BOOL RemoveValue(const CString& strKey, const CString& strName, BOOL* pbRemoved = nullptr);

  // Why the last call failed or found a value of the wrong kind; empty after a call that did not.
  const CString& GetLastFailure() const { return m_strLastFailure; }
  // What the last call did beyond what it was asked for, for the user to be told; else empty.
  const CString& GetLastNotice() const { return m_strLastNotice; }
  // Where the last write kept a file that did not parse; else empty.
  const CString& GetKeptCorruptFile() const { return m_strKeptCorruptFile; }

  // How long a write waits for another writer's lock before it gives up, unless told otherwise.
  static constexpr int kLockWaitMilliseconds = 10000;

  // Tells the notice handler what a caller could not store in this file (settings not written),
  // once a path until the mode changes, as a spared file is told.
  void TellOnce(const CString& strNotice) { Tell(strNotice, TRUE); }

 private:
  // The value of that name (pName), or every value of the key (null), as the mode lets it be read.
  BOOL ReadKey(const CString& strKey, const CString* pName, CRegistryValues& values);
  // The notice for the user: into GetLastNotice, and to the handler (once a path, when bOnce).
  void Tell(const CString& strNotice, BOOL bOnce);
  // Sets the values and takes out the names removed, in one locked replacement of the file.
  BOOL Rewrite(const CString& strKey, const CRegistryValues& values, const std::vector<CString>& removed,
               BOOL* pbChanged);

  // TRUE when the mode spares this damaged file (strWhy says what is wrong with it): the caller
  // then reads or writes nothing, with the notice given.
  BOOL IsSpared(const CString& strWhy);

  CString m_strPath;
  ERegistryMode m_eMode;
  int m_nLockWaitMilliseconds = kLockWaitMilliseconds;
  CString m_strLastFailure;
  CString m_strLastNotice;
  CString m_strKeptCorruptFile;
};
