// Built with nothing but `pkg-config --cflags --libs trevora`: the umbrella header and the folder
// paths both resolve, and the module and its platform libraries link and load. Exits 0 when the
// method file name comes out as the host support library makes it.
#include <trevora/trevora.h>

#include "platform/mfc/CString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  setenv("TREVORA_METHODS", "/nonexistent/methods", 1);
  CString strName("Probe");
  AddMethodFileExtension("TalvaneTX500", strName);
  std::printf("method file: %s\n", strName.GetString());
  // A control object needs the module itself, not only the platform libraries.
  CTrevoraAutoSampler sampler;
  std::printf("window class: %s\n", CTrevoraAutoSampler::kWindowClassName);
  return std::strcmp(strName.GetString(), "/nonexistent/methods/Probe.tx500") == 0 ? 0 : 1;
}
