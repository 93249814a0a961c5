// The check of a line a user sends to the sampler as it stands, before the port is touched.

#include <cstdio>
#include <string>

#include "host/HostError.h"
#include "host/SamplerHost.h"

// Returns silently when the line may be sent and throws at the first fault. It is static and
// touches no session state, so it can run before Open.
void CSamplerHost::CheckSendLine(const std::string& strLine) {
  const char* const pszHint = "a command line of the sampler in printable ASCII, e.g. \"HOME\" or \"TRAY=21\"";
  if (strLine.empty()) {
    throw CHostError(EHostError::Usage, "the line to send is empty", pszHint);
  }
  // The length counts the line without its carriage return; exactly 255 characters still pass.
  if (strLine.size() > kMaxSendLine) {
    throw CHostError(EHostError::Usage,
                     "the line to send is " + std::to_string(strLine.size()) + " characters long, more than the " +
                         std::to_string(kMaxSendLine) + " a command line may have",
                     pszHint);
  }
  for (std::size_t i = 0; i < strLine.size(); ++i) {
    // Without the cast a byte such as 0xE9 could be negative and print sign-extended instead of as
    // two hex digits.
    const unsigned char c = static_cast<unsigned char>(strLine[i]);
    // Space (0x20) passes, DEL (0x7F) does not. A carriage return inside the text is refused too,
    // so one call cannot carry two commands: "HOME\r" reports 0x0D at character 5.
    if (c < 0x20 || c > 0x7E) {
      char szByte[8];
      std::snprintf(szByte, sizeof szByte, "0x%02X", c);
      throw CHostError(EHostError::Usage,
                       "the line to send holds the byte " + std::string(szByte) + " at character " +
                           std::to_string(i + 1) +
                           ": only printable ASCII goes to the sampler (the carriage "
                           "return that ends the line is added)",
                       pszHint);
    }
  }
}
