// CLineReceiver: what a port has read and not yet handed out, cut into lines at the
// end-of-data character, with every line bounded. Owned by its CSerialComms and used under the
// port's receive lock only.
#pragma once

#include <cstddef>
#include <string>

class CLineReceiver {
 public:
  explicit CLineReceiver(size_t nMaxLineLength, char chEndOfData) : m_nMaxLineLength(nMaxLineLength), m_chCounted(chEndOfData) {}

  size_t Unread() const { return m_received.size() - m_nReadPos; }
  void Clear();
  // Takes in what was read; of a line longer than the limit, the rest up to its end is dropped.
  void Absorb(const char* p, size_t n, char chEndOfData);
  // The next character; only when Unread() is not 0.
  char TakeChar();
  // Drops the next n characters; only when Unread() is at least n.
  void Skip(size_t n);
  // The next whole line without its end-of-data character; false when none is complete.
  bool TakeLine(std::string& line, char chEndOfData);
  // Absorb, then TakeLine, in one step: when nothing is held and the characters are one whole
  // line (the usual answer), the line is taken straight from them.
  bool AbsorbAndTakeLine(const char* p, size_t n, char chEndOfData, std::string& line);
  // Everything unread, lines or not; the receiver is empty afterwards.
  std::string TakeAll();

 private:
  void RecountPartial(char chEndOfData);
  void Compact();

  const size_t m_nMaxLineLength;
  // The unread part starts at m_nReadPos; its last m_nPartial characters are a line whose end
  // has not come yet. m_bOverflow: that line has reached the limit, and what follows up to its
  // end-of-data character is dropped.
  std::string m_received;
  size_t m_nReadPos = 0;
  size_t m_nPartial = 0;
  bool m_bOverflow = false;
  // The end-of-data character that m_nPartial was counted against.
  char m_chCounted;
};
