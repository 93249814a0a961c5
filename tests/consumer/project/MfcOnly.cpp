// A program that uses the platform library alone (trevora::mfc): its strings format numbers with
// "." as the decimal point, and the include path by folder works without the module.
#include "platform/mfc/CString.h"

#include <cstdio>
#include <cstring>

int main() {
  CString strValue;
  strValue.Format("%.2f", 2.5);
  std::printf("CString: %s\n", strValue.GetString());
  return std::strcmp(strValue.GetString(), "2.50") == 0 ? 0 : 1;
}
