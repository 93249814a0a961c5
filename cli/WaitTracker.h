// Works out, from the lines on the wire, when the module is in one of the waits that a method
// imposes, so that the program can show it while the module's call blocks: after "RINSE" the
// rinse time (when a vial is visited), after "DOWN=" the down time, after "SET AUX=1" the one
// second of the start pulse. A command is over when the sampler acknowledges it ("OK:") or after
// its third unacknowledged reply, as the module then goes on regardless.
// A plain value; one thread at a time (the display guards it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CMethodWait {
  std::string m_strReason;  // "rinse", "down" or "pulse"
  int m_nSeconds = 0;
};

class CWaitTracker {
 public:
  // The waits of the method now running; bRinseWaits is false for an injection that visits no
  // vial (vial 0), which rinses without waiting.
  void SetMethod(int nRinseTime, int nDownTime, bool bRinseWaits);
  // No method: only the start pulse waits.
  void ClearMethod();

  // A line was written: the start of a command, or the module's next send of the same one.
  void OnWritten(std::string_view text);
  // A reply line arrived (not a time-out). The wait that begins now, if the command imposes one.
  std::optional<CMethodWait> OnReply(std::string_view text);

  // Replies that end a command the sampler does not acknowledge.
  static constexpr int kSendsPerCommand = 3;

 private:
  std::string m_strCommand;  // the line being sent, without its carriage return
  int m_nReplies = 0;        // replies to it so far
  bool m_bCommandOpen = false;
  int m_nRinseTime = 0;
  int m_nDownTime = 0;
  bool m_bRinseWaits = false;
};
