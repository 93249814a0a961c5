// What SIGINT, SIGTERM, SIGHUP, SIGQUIT (Ctrl-\) and SIGTSTP (Ctrl-Z) do while the trevora
// program runs a command: the first asks the host to stop (the exchange in progress finishes,
// the sampler is made safe, the port is closed, the results are complete, the exit is 128 + the
// signal); a second ends the program at once and says what may be left set. A signal that was
// ignored when the program started (nohup, `trap '' HUP`, a service manager, a background job's
// SIGINT and SIGQUIT) stays ignored. Install and remove from the main thread.
#pragma once

// While an object lives, these signals are handled so.
class CInterruptionHandling {
 public:
  CInterruptionHandling();
  ~CInterruptionHandling();
  CInterruptionHandling(const CInterruptionHandling&) = delete;
  CInterruptionHandling& operator=(const CInterruptionHandling&) = delete;
};

// After a SIGTSTP (Ctrl-Z) cut the command short and its result is out: stops the program (as
// the shell's job control expects) until SIGCONT. Nothing after any other signal or none.
void StopIfSuspended();

// Whether the sampler's port is open now: what the first signal says it does next.
void SetSamplerOpen(bool bOpen);

// A write to a closed pipe fails with EPIPE instead of killing the program: for its whole life.
void IgnoreBrokenPipes();
