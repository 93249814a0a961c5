// The pump's solvent-monitor document: its name, its flow and the composition at its four inputs
// and its output, as the host's solvent monitor reads it.

#include "inletframework/CPump.h"

namespace {

// The pump's name is the user's text and may hold any character; the five with a meaning in
// XML are written as entities so that the document stays well formed and reads back the same.
// A name without them is copied as it is, up to its first zero byte as "%s" would.
CString EscapeXmlText(const CString& strText) {
  CString strEscaped;
  for (const char* p = strText.GetString(); *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        strEscaped += "&amp;";
        break;
      case '<':
        strEscaped += "&lt;";
        break;
      case '>':
        strEscaped += "&gt;";
        break;
      case '"':
        strEscaped += "&quot;";
        break;
      case '\'':
        strEscaped += "&apos;";
        break;
      default:
        strEscaped += *p;
        break;
    }
  }
  return strEscaped;
}

// An input's composition is what it takes from the mixture: its share with the sign reversed,
// so that with the output's 100 the five compositions add up to zero.
void AppendInput(CString& strOut, const char* pszInput, float fPercent) {
  strOut += "<connectionPoint>";
  strOut.AppendFormat("<name>%s</name>", pszInput);
  strOut += "<type>Input</type>";
  strOut.AppendFormat("<composition>%f</composition>", static_cast<double>(-fPercent));
  strOut += "</connectionPoint>";
}

}  // namespace

bool CPump::FormatSolventMonitorUpdate(CInletSystemStatus& status, CString& strOut, CString strName) {
  strOut.Empty();
  strOut += "<solventMonitorModel>";
  strOut += "<pump>";
  strOut += "<name>";
  strOut += EscapeXmlText(strName);
  strOut += "</name>";
  strOut.AppendFormat("<flowRate>%f</flowRate>", static_cast<double>(status.GetFlow()));
  AppendInput(strOut, "A", status.GetPercentA());
  AppendInput(strOut, "B", status.GetPercentB());
  AppendInput(strOut, "C", status.GetPercentC());
  AppendInput(strOut, "D", status.GetPercentD());
  strOut += "<connectionPoint>";
  strOut += "<name>Output</name>";
  strOut += "<type>Output</type>";
  strOut += "<composition>100</composition>";
  strOut += "</connectionPoint>";
  strOut += "</pump>";
  strOut += "</solventMonitorModel>";
  return true;
}
