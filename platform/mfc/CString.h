// CString: the platform's 8-bit string with value semantics, as the module and hosts use it.
// A CString owns its bytes; copies are independent. An object may be used by one thread at a
// time; distinct objects on distinct threads need no lock.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>

class TREVORA_EXPORT CString {
 public:
  CString() = default;
  CString(const char* psz);  // NOLINT: implicit, as hosts rely on it; null gives an empty string
  CString(const char* pch, int nLength);
  CString(char ch, int nRepeat = 1);
  CString(const CString& other) = default;
  CString(CString&& other) noexcept = default;
  explicit CString(std::string_view text);
  // Takes the bytes of text without copying them.
  explicit CString(std::string&& text) noexcept : m_str(std::move(text)) {}
  ~CString() = default;

  CString& operator=(const CString& other) = default;
  CString& operator=(CString&& other) noexcept = default;
  CString& operator=(const char* psz);
  CString& operator=(char ch);

  CString& operator+=(const CString& other);
  CString& operator+=(const char* psz);
  CString& operator+=(char ch);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty() ? TRUE : FALSE; }
  void Empty() { m_str.clear(); }

  char GetAt(int nIndex) const;
  void SetAt(int nIndex, char ch);
  char operator[](int nIndex) const { return GetAt(nIndex); }

  operator const char*() const { return m_str.c_str(); }  // NOLINT: the platform's implicit conversion
  const char* GetString() const { return m_str.c_str(); }
  const std::string& Str() const { return m_str; }

  // Byte-wise, case-sensitive comparison as the C run time's _mbscmp: 0 equal, <0, >0.
  int Compare(const char* psz) const;
  int CompareNoCase(const char* psz) const;

  // printf conversions; numbers always use "." as decimal point, whatever the process locale,
  // and the calling thread's locale is as it was afterwards. The compiler checks the arguments:
  // a CString given for "%s" is a -Wformat warning (an error with -Werror=format, as this
  // project builds); pass GetString(). Out of memory throws CMemoryException* and leaves the
  // string as it was.
  void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString Mid(int nFirst) const;
  CString Mid(int nFirst, int nCount) const;
  int Find(char ch, int nStart = 0) const;
  int Find(const char* pszSub, int nStart = 0) const;
  int ReverseFind(char ch) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft();
  void TrimRight();

 private:
  std::string m_str;
};

TREVORA_EXPORT CString operator+(const CString& a, const CString& b);
TREVORA_EXPORT CString operator+(const CString& a, const char* b);
TREVORA_EXPORT CString operator+(const char* a, const CString& b);
TREVORA_EXPORT CString operator+(const CString& a, char b);

TREVORA_EXPORT bool operator==(const CString& a, const CString& b);
TREVORA_EXPORT bool operator==(const CString& a, const char* b);
TREVORA_EXPORT bool operator==(const char* a, const CString& b);
TREVORA_EXPORT bool operator!=(const CString& a, const CString& b);
TREVORA_EXPORT bool operator!=(const CString& a, const char* b);
TREVORA_EXPORT bool operator!=(const char* a, const CString& b);
TREVORA_EXPORT bool operator<(const CString& a, const CString& b);

// The C run time's byte-wise comparison of two 8-bit strings (0 when equal).
TREVORA_EXPORT int _mbscmp(const unsigned char* a, const unsigned char* b);

// vsnprintf in the "C" numeric locale: the one place where the project formats numbers. The
// thread's locale is restored on every path; out of memory throws std::bad_alloc.
TREVORA_EXPORT std::string FormatInCLocale(const char* pszFormat, va_list args) __attribute__((format(printf, 1, 0)));
