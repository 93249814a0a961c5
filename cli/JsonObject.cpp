/*
 * Builds JSON as text: names and values become finished JSON pieces when they are added, and
 * ToString only joins them. The methods that add a value format it and go through AddRaw, which
 * quotes the name, while Append copies pairs that are already encoded. A nested object or array is
 * therefore a snapshot, and later changes to its source do not show.
 */
#include "cli/JsonObject.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/TextFormat.h"

std::string JsonQuote(std::string_view text) {
  std::string strOut = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 means that no valid sequence starts at this byte. A valid one is copied
      // whole, and i moves past it here because the continue skips the increment at the end of the
      // loop.
      const std::size_t nLength = Utf8SequenceLength(text, i);
      if (nLength > 0) {
        strOut.append(text.substr(i, nLength));
        i += nLength;
      } else {
        // A byte that is not part of UTF-8 text stands for itself, as Latin-1 would read it.
        char szEscape[8];
        std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
        strOut += szEscape;
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        strOut += "\\\"";
        break;
      case '\\':
        strOut += "\\\\";
        break;
      case '\n':
        strOut += "\\n";
        break;
      case '\r':
        strOut += "\\r";
        break;
      case '\t':
        strOut += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char szEscape[8];
          std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
          strOut += szEscape;
        } else {
          strOut += static_cast<char>(c);
        }
    }
    ++i;
  }
  strOut += '"';
  return strOut;
}

std::string JsonNumber(double dValue, int nDecimals) {
  // JSON has no notation for NaN or infinity, so the member stays present with the value null.
  if (!std::isfinite(dValue)) {
    return "null";
  }
  return FormatFixed(dValue, nDecimals);
}

CJsonObject& CJsonObject::AddRaw(std::string_view strName, std::string strJson) {
  // The value must already be valid JSON, as it is written out unchanged. Names are not compared,
  // so adding one twice yields two members.
  m_members.emplace_back(JsonQuote(strName), std::move(strJson));
  return *this;
}

CJsonObject& CJsonObject::Add(std::string_view strName, std::string_view strValue) {
  return AddRaw(strName, JsonQuote(strValue));
}

CJsonObject& CJsonObject::Add(std::string_view strName, long long nValue) {
  return AddRaw(strName, std::to_string(nValue));
}

CJsonObject& CJsonObject::Add(std::string_view strName, bool bValue) {
  return AddRaw(strName, bValue ? "true" : "false");
}

CJsonObject& CJsonObject::AddNumber(std::string_view strName, double dValue, int nDecimals) {
  return AddRaw(strName, JsonNumber(dValue, nDecimals));
}

CJsonObject& CJsonObject::AddNull(std::string_view strName) { return AddRaw(strName, "null"); }

CJsonObject& CJsonObject::AddObject(std::string_view strName, const CJsonObject& object) {
  return AddRaw(strName, object.ToString());
}

CJsonObject& CJsonObject::AddArray(std::string_view strName, const std::vector<CJsonObject>& objects) {
  std::string strJson = "[";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The comma goes before every element but the first, so an empty vector gives "[]".
    strJson += (i > 0 ? "," : "") + objects[i].ToString();
  }
  return AddRaw(strName, strJson + "]");
}

CJsonObject& CJsonObject::AddStrings(std::string_view strName, const std::vector<std::string>& strings) {
  std::string strJson = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) {
    strJson += (i > 0 ? "," : "") + JsonQuote(strings[i]);
  }
  return AddRaw(strName, strJson + "]");
}

CJsonObject& CJsonObject::AddIntegers(std::string_view strName, const std::vector<int>& numbers) {
  std::string strJson = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    strJson += (i > 0 ? "," : "") + std::to_string(numbers[i]);
  }
  return AddRaw(strName, strJson + "]");
}

CJsonObject& CJsonObject::Append(const CJsonObject& other) {
  m_members.insert(m_members.end(), other.m_members.begin(), other.m_members.end());
  return *this;
}

std::string CJsonObject::ToString() const {
  std::string strOut = "{";
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    if (i > 0) {
      strOut += ',';
    }
    // Both halves were encoded when they were added; quoting them here would escape them twice.
    strOut += m_members[i].first;
    strOut += ':';
    strOut += m_members[i].second;
  }
  strOut += '}';
  return strOut;
}
