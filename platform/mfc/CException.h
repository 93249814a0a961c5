// The platform's exception family. Exceptions are thrown as pointers (throw new CUserException);
// the code that finally catches one owns it and calls Delete(). Any thread may throw and catch.
#pragma once

#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

class TREVORA_EXPORT CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL bAutoDelete = TRUE);
  CException(const CException& other);  // a copy is one more live exception
  CException& operator=(const CException& other) = default;
  ~CException() override;

  // Frees a heap exception; an exception made with bAutoDelete FALSE (on the stack) stays.
  void Delete();

  // Copies the exception's text into the buffer, cut to nMaxError - 1 bytes; FALSE when it has none.
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

  BOOL m_bAutoDelete;

 protected:
  // GetErrorMessage for an exception that carries its text: the text, cut to fit, and no help
  // context. FALSE when there is no buffer.
  static BOOL CopyErrorText(const CString& strText, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext);
};

class TREVORA_EXPORT CSimpleException : public CException {
  DECLARE_DYNAMIC(CSimpleException)
 public:
  explicit CSimpleException(BOOL bAutoDelete = TRUE);
  ~CSimpleException() override;
};

// The family of faults that a user must be told of; the port library raises its own kind of it.
class TREVORA_EXPORT CUserException : public CSimpleException {
  DECLARE_DYNAMIC(CUserException)
 public:
  CUserException();
  ~CUserException() override;
};

class TREVORA_EXPORT CMemoryException : public CSimpleException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException();
  ~CMemoryException() override;
};

// A file operation failed: the cause, the OS's error number and the file's name.
class TREVORA_EXPORT CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum Cause {
    none = 0,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = nullptr);
  ~CFileException() override;

  // The cause for an errno value.
  static int OsErrorToException(LONG lOsError);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] TREVORA_EXPORT void AfxThrowUserException();
[[noreturn]] TREVORA_EXPORT void AfxThrowMemoryException();
[[noreturn]] TREVORA_EXPORT void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

// The number of CException objects alive in the process: lets tests show that every caught
// pointer exception was deleted.
TREVORA_EXPORT long AfxGetLiveExceptionCount();
