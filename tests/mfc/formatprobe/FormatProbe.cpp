// Compiled by the format-attribute check, once per case: case 0 passes C strings and must
// compile; every other case passes something else for "%s" and must be refused.
#include <string>

#include "platform/mfc/CString.h"

void Probe() {
  CString strName("pump");
  CString strOut;
#if PROBE_CASE == 0
  strOut.Format("%s %d %.2f", strName.GetString(), 3, 1.5);
  strOut.AppendFormat("%s", static_cast<const char*>(strName));
#elif PROBE_CASE == 1
  strOut.Format("%s", strName);
#elif PROBE_CASE == 2
  strOut.AppendFormat("<name>%s</name>", strName);
#elif PROBE_CASE == 3
  strOut.Format("%s", std::string("pump"));
#elif PROBE_CASE == 4
  strOut.Format("%d", strName);
#endif
}
