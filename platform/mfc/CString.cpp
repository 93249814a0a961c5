/*
 * Implements a byte string on top of std::string that accepts null pointers in most places and
 * clamps ranges instead of failing. Formatting goes through FormatInCLocale, which switches the
 * calling thread to the "C" locale, measures the text, and fills a result that the caller then
 * assigns or appends. Memory failure inside formatting leaves Format and AppendFormat as a
 * CMemoryException. Comparisons share CompareBytes and so see the text only up to its first zero
 * byte.
 */
#include "platform/mfc/CString.h"

#include "platform/mfc/CException.h"
#include "platform/mfc/FormatAllocation.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <locale.h>
#include <stdexcept>
#include <strings.h>

namespace {

// One "C" locale object for the process; uselocale switches only the calling thread.
locale_t CLocale() {
  // Made on first use, which the language guarantees happens once even with several threads, and
  // kept until the process ends.
  static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return s_locale;
}

// The "C" locale for the calling thread while it lives; the thread's own locale comes back on
// every way out, an exception included.
class CCNumericScope {
 public:
  // uselocale installs the new locale and returns the one it replaces, which the destructor puts
  // back. A copy would restore it twice, so copying is deleted.
  CCNumericScope() : m_previous(uselocale(CLocale())) {}
  ~CCNumericScope() { uselocale(m_previous); }
  CCNumericScope(const CCNumericScope&) = delete;
  CCNumericScope& operator=(const CCNumericScope&) = delete;

 private:
  locale_t m_previous;
};

// Kept per thread, so a failure requested by one thread does not hit formatting in another.
thread_local int t_nFailingFormatAllocations = 0;

// The one allocation of a formatting: where it runs out of memory, for real or on a test's request.
void SizeFormatBuffer(std::string& buffer, size_t nSize) {
  if (t_nFailingFormatAllocations > 0) {
    --t_nFailingFormatAllocations;
    throw std::bad_alloc();
  }
  buffer.resize(nSize);
}

int CompareBytes(const char* a, const char* b) {
  const int n = std::strcmp(a, b);
  // strcmp promises only the sign of its result; this narrows it to -1, 0 or 1.
  return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

}  // namespace

std::string FormatInCLocale(const char* pszFormat, va_list args) {
  if (pszFormat == nullptr) {
    return {};
  }
  const CCNumericScope scope;
  va_list copy;
  // vsnprintf uses up the list it is given, so the measuring pass gets a copy and args stays fresh
  // for a possible second pass.
  va_copy(copy, args);
  char buffer[256];
  const int n = std::vsnprintf(buffer, sizeof buffer, pszFormat, copy);
  va_end(copy);
  std::string result;
  // n excludes the terminator, so up to 255 characters fit the stack buffer and need no second
  // pass. A negative n, a formatting error, skips both branches and gives an empty string.
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
    SizeFormatBuffer(result, static_cast<size_t>(n));
    std::memcpy(result.data(), buffer, static_cast<size_t>(n));
  } else if (n >= 0) {
    // The extra byte is for the terminator that vsnprintf writes: for n = 300 the buffer is 301
    // bytes, then cut back to 300.
    SizeFormatBuffer(result, static_cast<size_t>(n) + 1);
    std::vsnprintf(result.data(), result.size(), pszFormat, args);
    result.resize(static_cast<size_t>(n));
  }
  return result;
}

// Sets the count for the calling thread, replacing what was left; 0 or less turns the failures
// off.
void AfxFailNextFormatAllocations(int nCount) { t_nFailingFormatAllocations = nCount > 0 ? nCount : 0; }

CString::CString(const char* psz) : m_str(psz != nullptr ? psz : "") {}

// The length decides, not a terminator, so zero bytes inside the range are kept.
CString::CString(const char* pch, int nLength) {
  if (pch != nullptr && nLength > 0) {
    m_str.assign(pch, static_cast<size_t>(nLength));
  }
}

CString::CString(char ch, int nRepeat) {
  if (nRepeat > 0) {
    m_str.assign(static_cast<size_t>(nRepeat), ch);
  }
}

CString::CString(std::string_view text) : m_str(text) {}

CString& CString::operator=(const char* psz) {
  m_str = psz != nullptr ? psz : "";
  return *this;
}

CString& CString::operator=(char ch) {
  m_str.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const CString& other) {
  m_str += other.m_str;
  return *this;
}

CString& CString::operator+=(const char* psz) {
  if (psz != nullptr) {
    m_str += psz;
  }
  return *this;
}

CString& CString::operator+=(char ch) {
  m_str += ch;
  return *this;
}

// Unlike the range methods, an index outside the string throws here. The index equal to the
// length, where the terminator sits, is outside too.
char CString::GetAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetLength()) {
    throw std::out_of_range("CString::GetAt: index outside the string");
  }
  return m_str[static_cast<size_t>(nIndex)];
}

void CString::SetAt(int nIndex, char ch) {
  if (nIndex < 0 || nIndex >= GetLength()) {
    throw std::out_of_range("CString::SetAt: index outside the string");
  }
  m_str[static_cast<size_t>(nIndex)] = ch;
}

int CString::Compare(const char* psz) const { return CompareBytes(m_str.c_str(), psz != nullptr ? psz : ""); }

int CString::CompareNoCase(const char* psz) const {
  const int n = strcasecmp(m_str.c_str(), psz != nullptr ? psz : "");
  return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Out of memory is the platform's CMemoryException, as hosts catch it; the string keeps what it
// held.
void CString::Format(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  try {
    // The result is complete before m_str changes, so an argument may point into this same string.
    m_str = FormatInCLocale(pszFormat, args);
  } catch (const std::bad_alloc&) {
    // AfxThrowMemoryException does not return, so the list has to be ended before it.
    va_end(args);
    AfxThrowMemoryException();
  }
  va_end(args);
}

void CString::AppendFormat(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  try {
    m_str += FormatInCLocale(pszFormat, args);
  } catch (const std::bad_alloc&) {
    va_end(args);
    AfxThrowMemoryException();
  }
  va_end(args);
}

CString CString::Left(int nCount) const {
  // A count that is too large gives the whole string and a negative one gives an empty string.
  nCount = std::clamp(nCount, 0, GetLength());
  return CString(std::string_view(m_str).substr(0, static_cast<size_t>(nCount)));
}

CString CString::Right(int nCount) const {
  nCount = std::clamp(nCount, 0, GetLength());
  return CString(std::string_view(m_str).substr(m_str.size() - static_cast<size_t>(nCount)));
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
  // nFirst is clamped first, so that the room left for nCount cannot be negative. For "abcdef",
  // Mid(4, 10) becomes first 4, count 2 and gives "ef".
  nFirst = std::clamp(nFirst, 0, GetLength());
  nCount = std::clamp(nCount, 0, GetLength() - nFirst);
  return CString(std::string_view(m_str).substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

int CString::Find(char ch, int nStart) const {
  // A start equal to the length is allowed: an empty pszSub is found there, while a character is
  // not found.
  if (nStart < 0 || nStart > GetLength()) {
    return -1;
  }
  const size_t at = m_str.find(ch, static_cast<size_t>(nStart));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* pszSub, int nStart) const {
  if (pszSub == nullptr || nStart < 0 || nStart > GetLength()) {
    return -1;
  }
  const size_t at = m_str.find(pszSub, static_cast<size_t>(nStart));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  const size_t at = m_str.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::MakeUpper() {
  for (char& c : m_str) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 have where char is signed. Each byte is converted alone.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
}

void CString::MakeLower() {
  for (char& c : m_str) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

void CString::TrimLeft() {
  size_t n = 0;
  while (n < m_str.size() && std::isspace(static_cast<unsigned char>(m_str[n])) != 0) {
    ++n;
  }
  // The spaces are counted first and erased in one step, so the rest of the text moves only once.
  m_str.erase(0, n);
}

void CString::TrimRight() {
  while (!m_str.empty() && std::isspace(static_cast<unsigned char>(m_str.back())) != 0) {
    m_str.pop_back();
  }
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, const char* b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const char* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, char b) {
  CString r(a);
  r += b;
  return r;
}

// Strings that differ only after a zero byte compare equal here, even when their lengths differ.
bool operator==(const CString& a, const CString& b) { return a.Compare(b.GetString()) == 0; }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
// The operands are swapped to reach the member Compare, which does not matter for equality. A null
// pointer equals an empty string.
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b.GetString()) < 0; }

// Both pointers must be valid, since strcmp gets them without the null handling of
// CString::Compare. Bytes are compared one by one, with no regard to multibyte characters.
int _mbscmp(const unsigned char* a, const unsigned char* b) {
  return CompareBytes(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}
