// A document read by a real XML parser: libxml2's xmllint evaluates an XPath expression over it.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/ScopedTempDir.h"

struct CXPathResult {
  int nExitCode;         // xmllint's; 127 when it is not installed, non-zero for a document that does not parse
  std::string strValue;  // the value (or xmllint's complaint)
};

// Writes the document into the folder and evaluates strXPath, a string() expression, over it.
inline CXPathResult EvaluateXPath(const ScopedTempDir& folder, const std::string& strDocument,
                                  const std::string& strXPath) {
  const std::string strPath = folder.FilePath("document.xml");
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strDocument;
  const std::string strCommand = "xmllint --nonet --xpath '" + strXPath + "' '" + strPath + "' 2>&1 </dev/null";
  FILE* pPipe = ::popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) {
    return {127, ""};
  }
  std::string strOutput;
  char szBuffer[256];
  for (std::size_t n; (n = std::fread(szBuffer, 1, sizeof szBuffer, pPipe)) > 0;) {
    strOutput.append(szBuffer, n);
  }
  const int nStatus = ::pclose(pPipe);
  const int nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  if (!strOutput.empty() && strOutput.back() == '\n') {
    strOutput.pop_back();  // xmllint ends a string result with a line feed
  }
  return {nExitCode, strOutput};
}
