#include "cli/Interruption.h"

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kExitInterrupted = 130;

struct sigaction s_previousInterrupt;
struct sigaction s_previousTerminate;
volatile sig_atomic_t s_bOutIsTerminal = 0;

extern "C" void OnInterruption(int) {
  // Only what a signal handler may call: write and _exit.
  static const char kWipe[] = "\r\033[K";
  static const char kText[] = "\ntrevora: interrupted: the probe may still be down; `trevora stop` sends it home\n";
  if (s_bOutIsTerminal != 0) {
    (void)!::write(STDOUT_FILENO, kWipe, sizeof kWipe - 1);
  }
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(kExitInterrupted);
}

}  // namespace

CInterruptionNotice::CInterruptionNotice() {
  s_bOutIsTerminal = ::isatty(STDOUT_FILENO) != 0 ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &s_previousInterrupt);
  ::sigaction(SIGTERM, &action, &s_previousTerminate);
}

CInterruptionNotice::~CInterruptionNotice() {
  ::sigaction(SIGINT, &s_previousInterrupt, nullptr);
  ::sigaction(SIGTERM, &s_previousTerminate, nullptr);
}
