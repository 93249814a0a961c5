/*
 * Collects received characters in one string and hands them out by line, by character or all at
 * once. Absorb appends at the end and the Take methods advance a read position; Compact removes
 * the part already read. The length of the open last line is kept up to date throughout, so
 * whether a whole line waits is known without a search.
 */
#include "platform/serialport/CLineReceiver.h"

#include <cstring>

#include "platform/mfc/AfxTypes.h"

TREVORA_HOT void CLineReceiver::Clear() {
  m_received.clear();
  m_nReadPos = 0;
  m_nPartial = 0;
  m_bOverflow = false;
}

// The end-of-data character was changed with characters waiting: count the open line again.
void CLineReceiver::RecountPartial(char chEndOfData) {
  if (m_chCounted == chEndOfData) {
    return;
  }
  m_chCounted = chEndOfData;
  const size_t at = m_received.rfind(chEndOfData);
  // With "ab;cd" unread and ';' as the new character the open line is "cd", so 2. If the last ';'
  // was already read, or there is none, all that is unread is open.
  m_nPartial = (at == std::string::npos || at < m_nReadPos) ? Unread() : m_received.size() - at - 1;
  m_bOverflow = false;
}

void CLineReceiver::Absorb(const char* p, size_t n, char chEndOfData) {
  RecountPartial(chEndOfData);
  // A recount can leave the open line longer than the limit; testing that first keeps the unsigned
  // subtraction from wrapping.
  if (!m_bOverflow && m_nPartial <= m_nMaxLineLength && n <= m_nMaxLineLength - m_nPartial) {
    // No line can reach the limit within these characters (the usual answer): all are kept, and
    // the open line is what follows the last end-of-data character.
    m_received.append(p, n);
    size_t nAfterLast = 0;
    while (nAfterLast < n && p[n - 1 - nAfterLast] != chEndOfData) {
      ++nAfterLast;
    }
    m_nPartial = nAfterLast == n ? m_nPartial + n : nAfterLast;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const char ch = p[i];
    if (ch == chEndOfData) {
      m_received += ch;
      m_nPartial = 0;
      m_bOverflow = false;
    } else if (m_bOverflow) {
      // the rest of an over-long line
    } else if (m_nPartial >= m_nMaxLineLength) {
      m_bOverflow = true;
    } else {
      m_received += ch;
      ++m_nPartial;
    }
  }
}

TREVORA_HOT bool CLineReceiver::AbsorbAndTakeLine(const char* p, size_t n, char chEndOfData, std::string& line) {
  // The first end-of-data character must be the last one read, so this is exactly one line.
  // Compact clears the string once all is read, so empty() does mean that nothing is held.
  if (m_received.empty() && !m_bOverflow && m_chCounted == chEndOfData && n > 0 && n - 1 <= m_nMaxLineLength &&
      std::memchr(p, chEndOfData, n) == p + n - 1) {
    line.assign(p, n - 1);
    return true;
  }
  Absorb(p, n, chEndOfData);
  return TakeLine(line, chEndOfData);
}

void CLineReceiver::Compact() {
  if (m_nReadPos == m_received.size()) {
    m_received.clear();
    m_nReadPos = 0;
  } else if (m_nReadPos >= m_nMaxLineLength) {
    m_received.erase(0, m_nReadPos);
    m_nReadPos = 0;
  }
}

char CLineReceiver::TakeChar() {
  // Once only the open line is unread, the character taken is part of it and its count shrinks
  // too.
  if (Unread() <= m_nPartial && m_nPartial > 0) {
    --m_nPartial;
  }
  const char ch = m_received[m_nReadPos++];
  Compact();
  return ch;
}

void CLineReceiver::Skip(size_t n) {
  m_nReadPos += n;
  if (Unread() < m_nPartial) {
    m_nPartial = Unread();
  }
  Compact();
}

TREVORA_HOT bool CLineReceiver::TakeLine(std::string& line, char chEndOfData) {
  RecountPartial(chEndOfData);
  const size_t nComplete = Unread() - m_nPartial;
  if (nComplete == 0) {
    return false;
  }
  // Cannot miss: characters before the open line include at least one end-of-data character.
  const size_t at = m_received.find(chEndOfData, m_nReadPos);
  line.assign(m_received, m_nReadPos, at - m_nReadPos);
  m_nReadPos = at + 1;
  Compact();
  return true;
}

std::string CLineReceiver::TakeAll() {
  std::string text = m_received.substr(m_nReadPos);
  Clear();
  return text;
}
