// What Ctrl-C does while the trevora program talks to the sampler: the module's call cannot be
// cut short, so the program says that the probe may be left down and what brings it home, and
// ends at once (exit 130). The kernel closes the port and the built-in simulator goes with the
// process. Install and remove from the main thread.
#pragma once

// While an object lives, SIGINT and SIGTERM end the program with that message.
class CInterruptionNotice {
 public:
  CInterruptionNotice();
  ~CInterruptionNotice();
  CInterruptionNotice(const CInterruptionNotice&) = delete;
  CInterruptionNotice& operator=(const CInterruptionNotice&) = delete;
};
