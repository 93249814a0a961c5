// One JSON object, built member by member in the order given, for the events of `trevora --json`
// and the JSON forms of `rack`, `ports` and `method show`. Text from the sampler may be any
// bytes: what is not UTF-8 is written as the \u00XX of the byte, so that every line parses.
// A plain value owned by its builder; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text as a JSON string, quotes included.
std::string JsonQuote(std::string_view text);
// A number as JSON writes it, "." as decimal point whatever the locale; null for NaN or infinity.
std::string JsonNumber(double dValue, int nDecimals);

class CJsonObject {
 public:
  CJsonObject& Add(std::string_view strName, std::string_view strValue);
  CJsonObject& Add(std::string_view strName, const char* pszValue) { return Add(strName, std::string_view(pszValue)); }
  CJsonObject& Add(std::string_view strName, const std::string& strValue) {
    return Add(strName, std::string_view(strValue));
  }
  CJsonObject& Add(std::string_view strName, long long nValue);
  CJsonObject& Add(std::string_view strName, int nValue) { return Add(strName, static_cast<long long>(nValue)); }
  CJsonObject& Add(std::string_view strName, bool bValue);
  CJsonObject& AddNumber(std::string_view strName, double dValue, int nDecimals);
  CJsonObject& AddNull(std::string_view strName);
  CJsonObject& AddObject(std::string_view strName, const CJsonObject& object);
  CJsonObject& AddArray(std::string_view strName, const std::vector<CJsonObject>& objects);
  CJsonObject& AddStrings(std::string_view strName, const std::vector<std::string>& strings);
  CJsonObject& AddIntegers(std::string_view strName, const std::vector<int>& numbers);

  // The members of the other object, after these.
  CJsonObject& Append(const CJsonObject& other);

  // The object on one line, without a line end.
  std::string ToString() const;

 private:
  CJsonObject& AddRaw(std::string_view strName, std::string strJson);

  std::vector<std::pair<std::string, std::string>> m_members;
};
