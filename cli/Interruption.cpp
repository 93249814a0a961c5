#include "cli/Interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/ExitCodes.h"
#include "host/HostInterruption.h"

namespace {

// SIGTSTP (Ctrl-Z) too: a job stopped inside the pulse or a wait would hold the output set or the
// probe down for as long as it stays stopped, so it cuts the command short like SIGINT, and the
// program stops itself once the sampler is safe (StopIfSuspended).
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction s_previous[std::size(kSignals)];
bool s_bHandled[std::size(kSignals)] = {};
volatile sig_atomic_t s_nSignalsSeen = 0;
volatile sig_atomic_t s_bSamplerOpen = 0;

void WriteError(const char* pszText) { (void)!::write(STDERR_FILENO, pszText, std::strlen(pszText)); }

extern "C" void OnInterruption(int nSignal) {
  // Only what a signal handler may call: the host's request, write and _exit.
  const sig_atomic_t nSeen = s_nSignalsSeen;
  s_nSignalsSeen = nSeen + 1;
  if (nSeen == 0) {
    RequestHostInterruption(nSignal);
    if (nSignal == SIGTSTP) {
      WriteError(s_bSamplerOpen != 0
                     ? "\ntrevora: suspended: the exchange under way finishes, the sampler is made safe and the run "
                       "ends, then trevora stops (interrupt again to exit at once)\n"
                     : "\ntrevora: suspended: stopping; nothing more is sent to the sampler, then trevora stops "
                       "(interrupt again to exit at once)\n");
      return;
    }
    WriteError(s_bSamplerOpen != 0
                   ? "\ntrevora: interrupted: the exchange under way finishes, then the sampler is made safe "
                     "(interrupt again to exit at once)\n"
                   : "\ntrevora: interrupted: stopping; nothing more is sent to the sampler "
                     "(interrupt again to exit at once)\n");
    return;
  }
  const unsigned uHazards = GetHostHazards();
  WriteError("\ntrevora: interrupted again: exiting at once; ");
  WriteError(uHazards != 0 ? DescribeHostHazards(uHazards) : "nothing is known to be left set at the sampler");
  WriteError("\n");
  if ((uHazards & kHazardOutputSet) != 0U) {
    WriteError("         `trevora pulse` ends with RES AUX=1, which resets the output\n");
  }
  if ((uHazards & (kHazardPumpRunning | kHazardProbeDown)) != 0U) {
    WriteError("         `trevora stop` sends the probe home\n");
  }
  ::_exit(kExitSignalBase + nSignal);
}

}  // namespace

CInterruptionHandling::CInterruptionHandling() {
  s_nSignalsSeen = 0;
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    s_bHandled[i] = false;
    // A signal ignored when the program started (nohup, trap '' HUP, a service manager, the
    // SIGINT of a background job) stays ignored: only one at its default disposition is handled.
    if (::sigaction(kSignals[i], nullptr, &s_previous[i]) != 0 || s_previous[i].sa_handler != SIG_DFL) {
      continue;
    }
    s_bHandled[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

CInterruptionHandling::~CInterruptionHandling() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (s_bHandled[i]) {
      ::sigaction(kSignals[i], &s_previous[i], nullptr);
      s_bHandled[i] = false;
    }
  }
}

void SetSamplerOpen(bool bOpen) { s_bSamplerOpen = bOpen ? 1 : 0; }

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void StopIfSuspended() {
  if (GetHostInterruptionSignal() != SIGTSTP) {
    return;
  }
  // The shell's job control goes on as the user asked: stopped now, and on SIGCONT the program
  // ends with the interrupted result it has already printed. SIGSTOP, not SIGTSTP: it cannot be
  // caught or discarded.
  std::fflush(stdout);
  std::fflush(stderr);
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGSTOP);
}
