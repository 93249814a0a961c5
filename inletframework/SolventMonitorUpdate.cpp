// The pump's solvent-monitor document: its name, its flow and the composition at its four inputs
// and its output, as the host's solvent monitor reads it.

#include "inletframework/CPump.h"
#include "inletframework/XmlCharacterData.h"

#include <string>

namespace {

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
  // The name is the user's text and may hold any byte: written as XML character data, it reads
  // back the same wherever XML can carry it (docs/solvent-monitor.md). As "%s" would, it ends at
  // its first zero byte.
  std::string strNameXml;
  AppendXmlCharacterData(strNameXml, strName.GetString(), EXmlPlace::kElementText);
  strOut += "<name>";
  strOut += strNameXml.c_str();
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
