#include "platform/fileaccess/TomlNesting.h"

#include <vector>

namespace {

// Walks the text as a TOML reader would, keeping only what nesting needs: where keys are, the
// open arrays and inline tables, and the depth of the table that the last header opened.
class CDepthScanner {
 public:
  CDepthScanner(std::string_view text, int nMaxDepth) : m_text(text), m_nMaxDepth(nMaxDepth) {}

  int Scan() {
    while (m_nAt < m_text.size()) {
      if (m_frames.empty()) {
        if (!ScanTopLine()) {
          return m_nFaultLine;
        }
      } else if (!ScanInValue()) {
        return m_nFaultLine;
      }
    }
    return 0;
  }

 private:
  struct CFrame {
    bool bInlineTable;  // else an array
    int nDepth;         // of the container itself
  };

  bool Deeper(int nDepth) {
    if (nDepth > m_nMaxDepth) {
      m_nFaultLine = m_nLine;
      return false;
    }
    return true;
  }

  char Peek(std::size_t nAhead = 0) const {
    return m_nAt + nAhead < m_text.size() ? m_text[m_nAt + nAhead] : '\0';
  }
  bool AtEnd() const { return m_nAt >= m_text.size(); }

  void Advance() {
    if (m_text[m_nAt] == '\n') {
      ++m_nLine;
    }
    ++m_nAt;
  }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) {
      Advance();
    }
  }

  void SkipComment() {
    while (!AtEnd() && Peek() != '\n') {
      Advance();
    }
  }

  bool StartsWith(std::string_view what) const { return m_text.substr(m_nAt, what.size()) == what; }

  // A string of any of the four kinds, from its opening quote; a single-line string that meets a
  // line end stops there (the parser refuses the file at that place anyway).
  void SkipString() {
    const char chQuote = Peek();
    const bool bBasic = chQuote == '"';
    const std::string_view triple = bBasic ? "\"\"\"" : "'''";
    if (StartsWith(triple)) {
      for (int i = 0; i < 3; ++i) {
        Advance();
      }
      while (!AtEnd()) {
        if (bBasic && Peek() == '\\') {
          Advance();
          if (!AtEnd()) {
            Advance();
          }
          continue;
        }
        if (StartsWith(triple)) {
          // Up to two more quotes belong to the string: """a"""" ends in a quote.
          for (int i = 0; i < 3; ++i) {
            Advance();
          }
          for (int i = 0; i < 2 && Peek() == chQuote; ++i) {
            Advance();
          }
          return;
        }
        Advance();
      }
      return;
    }
    Advance();
    while (!AtEnd() && Peek() != '\n') {
      if (bBasic && Peek() == '\\') {
        Advance();
        if (!AtEnd() && Peek() != '\n') {
          Advance();
        }
        continue;
      }
      if (Peek() == chQuote) {
        Advance();
        return;
      }
      Advance();
    }
  }

  // A key, dotted or not, up to its "=" (or a header's "]"); the number of its parts.
  int ScanKey(char chStop) {
    int nParts = 1;
    while (!AtEnd() && Peek() != chStop && Peek() != '\n') {
      const char ch = Peek();
      if (ch == '"' || ch == '\'') {
        SkipString();
        continue;
      }
      if (ch == '.') {
        ++nParts;
      } else if (ch == '#' || (chStop == '=' && (ch == '}' || ch == ','))) {
        break;  // not a key/value pair; the parser says why
      }
      Advance();
    }
    return nParts;
  }

  // A line outside every array and inline table: a header, a key/value pair, a comment or nothing.
  bool ScanTopLine() {
    SkipBlanks();
    if (AtEnd()) {
      return true;
    }
    const char ch = Peek();
    if (ch == '\n' || ch == '\r') {
      Advance();
      return true;
    }
    if (ch == '#') {
      SkipComment();
      return true;
    }
    if (ch == '[') {
      Advance();
      if (Peek() == '[') {
        Advance();
      }
      m_nTableDepth = ScanKey(']');
      if (!Deeper(m_nTableDepth)) {
        return false;
      }
      SkipComment();  // the closing brackets, and whatever the parser makes of the rest
      return true;
    }
    const int nParts = ScanKey('=');
    if (!Deeper(m_nTableDepth + nParts)) {
      return false;
    }
    if (Peek() != '=') {
      SkipComment();
      return true;
    }
    Advance();
    return ScanValueStart(m_nTableDepth + nParts);
  }

  // After "=" (or inside an array): one value at the given depth. Only arrays and inline tables
  // matter; a scalar runs to the next separator.
  bool ScanValueStart(int nDepth) {
    SkipBlanks();
    const char ch = Peek();
    if (ch == '[' || ch == '{') {
      if (!Deeper(nDepth)) {
        return false;
      }
      m_frames.push_back({ch == '{', nDepth});
      Advance();
      if (ch == '{') {
        return ScanInlineKey();
      }
      return true;
    }
    if (m_frames.empty()) {
      // The rest of the line: a scalar, a string, a comment.
      while (!AtEnd() && Peek() != '\n') {
        if (Peek() == '"' || Peek() == '\'') {
          SkipString();
        } else if (Peek() == '#') {
          SkipComment();
        } else {
          Advance();
        }
      }
    }
    return true;
  }

  // After "{" or a "," of an inline table: a key and its value.
  bool ScanInlineKey() {
    SkipBlanks();
    if (Peek() == '}') {
      return true;
    }
    const int nParts = ScanKey('=');
    const int nDepth = m_frames.back().nDepth + nParts;
    if (!Deeper(nDepth)) {
      return false;
    }
    if (Peek() == '=') {
      Advance();
      return ScanValueStart(nDepth);
    }
    return true;
  }

  // Inside an array or an inline table.
  bool ScanInValue() {
    const char ch = Peek();
    switch (ch) {
      case '"':
      case '\'':
        SkipString();
        return true;
      case '#':
        SkipComment();
        return true;
      case '[':
      case '{':
        if (!m_frames.back().bInlineTable) {
          return ScanValueStart(m_frames.back().nDepth + 1);
        }
        Advance();  // a stray bracket in an inline table: the parser refuses it
        return true;
      case ']':
      case '}':
        m_frames.pop_back();
        Advance();
        return true;
      case ',':
        Advance();
        if (m_frames.back().bInlineTable) {
          return ScanInlineKey();
        }
        return true;
      default:
        Advance();
        return true;
    }
  }

  std::string_view m_text;
  int m_nMaxDepth;
  std::size_t m_nAt = 0;
  int m_nLine = 1;
  int m_nFaultLine = 0;
  int m_nTableDepth = 0;
  std::vector<CFrame> m_frames;
};

}  // namespace

int FindTomlDepthPastLimit(std::string_view text, int nMaxDepth) { return CDepthScanner(text, nMaxDepth).Scan(); }

bool CheckTomlDepth(std::string_view text, const std::string& strFile, CFileAccessError& error, int nMaxDepth) {
  error.Clear();
  const int nLine = FindTomlDepthPastLimit(text, nMaxDepth);
  if (nLine == 0) {
    return true;
  }
  error.m_strFile = strFile;
  error.m_nLine = nLine;
  error.m_strReason = "nested deeper than " + std::to_string(nMaxDepth) +
                      " levels (tables, arrays, inline tables and the parts of dotted keys together): the file was "
                      "not read";
  return false;
}
