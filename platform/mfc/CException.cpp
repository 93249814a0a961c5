/*
 * Counts the live exception objects and gives file errors a cause code and a readable text. A
 * throw helper makes the object on the heap with auto-delete on, the constructor counts it up, and
 * the catcher's Delete destroys it, which counts it down. For files, an errno value becomes a
 * cause through OsErrorToException, and GetErrorMessage later builds the text from the stored
 * number and name. The counter is the one piece of shared state and is atomic, so threads may
 * throw at the same time.
 */
#include "platform/mfc/CException.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<long> g_nLiveExceptions{0};

}  // namespace

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CFileException, CException)

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) { ++g_nLiveExceptions; }

// Every destructor counts one down, so every way of making one must count one up.
CException::CException(const CException& other) : CObject(other), m_bAutoDelete(other.m_bAutoDelete) {
  ++g_nLiveExceptions;
}

CException::~CException() { --g_nLiveExceptions; }

// The object is gone after this call when auto-delete is on, so the caller must not touch the
// pointer again.
void CException::Delete() {
  if (m_bAutoDelete) {
    delete this;
  }
}

// The base has no text. It still leaves an empty string in the buffer, so a caller that ignores
// the FALSE does not print old bytes.
BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext != nullptr) {
    *pnHelpContext = 0;
  }
  if (lpszError != nullptr && nMaxError > 0) {
    lpszError[0] = '\0';
  }
  return FALSE;
}

CSimpleException::CSimpleException(BOOL bAutoDelete) : CException(bAutoDelete) {}
CSimpleException::~CSimpleException() = default;

CUserException::CUserException() : CSimpleException(TRUE) {}
CUserException::~CUserException() = default;

CMemoryException::CMemoryException() : CSimpleException(TRUE) {}
CMemoryException::~CMemoryException() = default;

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszArchiveName)
    : CException(TRUE), m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName) {}

CFileException::~CFileException() = default;

// Several errno values share one cause, so the number itself must be kept beside it when the
// detail matters. EAGAIN is what a lock that does not wait can report when another process holds
// the range. A number without a case becomes generic.
int CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return accessDenied;
    case EISDIR:
    case EINVAL:
      return invalidFile;
    case ENOSPC:
    case EDQUOT:
      return diskFull;
    case EBUSY:
    case ETXTBSY:
      return sharingViolation;
    case EAGAIN:
      return lockViolation;
    case EIO:
      return hardIO;
    case ESPIPE:
      return badSeek;
    default:
      return generic;
  }
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  CString text(m_strFileName.IsEmpty() ? "file" : m_strFileName.GetString());
  text += ": ";
  // The default of -1 means that no OS number is known. With 2 and "a.txt" the text is the name, a
  // colon and the system's words for ENOENT; with -1 it is "a.txt: file error".
  text += m_lOsError > 0 ? std::strerror(static_cast<int>(m_lOsError)) : "file error";
  const BOOL bCopied = CopyErrorText(text, lpszError, nMaxError, pnHelpContext);
  // CopyErrorText has just set the help context to 0, so the cause has to be written after that
  // call.
  if (pnHelpContext != nullptr) {
    *pnHelpContext = static_cast<UINT>(m_cause);
  }
  return bCopied;
}

void AfxThrowUserException() { throw new CUserException; }

void AfxThrowMemoryException() { throw new CMemoryException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

BOOL CException::CopyErrorText(const CString& strText, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext != nullptr) {
    *pnHelpContext = 0;
  }
  if (lpszError == nullptr || nMaxError == 0) {
    return FALSE;
  }
  // nMaxError is unsigned, so the zero test above must come first or the subtraction would wrap.
  // With nMaxError 8 and a text of 20 bytes, 7 bytes are copied and the terminator goes to index
  // 7.
  const size_t n = std::min<size_t>(static_cast<size_t>(strText.GetLength()), nMaxError - 1);
  std::memcpy(lpszError, strText.GetString(), n);
  lpszError[n] = '\0';
  return TRUE;
}

long AfxGetLiveExceptionCount() { return g_nLiveExceptions.load(); }
