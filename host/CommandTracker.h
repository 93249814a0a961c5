// Follows the lines on the wire to tell what the module is doing while its call blocks: which
// command is being sent and for the how-many-th time, when a command is acknowledged or refused
// (its third reply is not "OK:"), the wait that begins after it (the rinse time after "RINSE"
// when a vial is visited, the down time after "DOWN=", the one second of the start pulse after
// "SET AUX=1"), and what may be left set at the sampler (the output, the rinse pump, the probe).
// A plain value inside the host library; one thread at a time (the host guards it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/HostEvents.h"

struct CMethodWait {
  EHostPhase m_ePhase = EHostPhase::None;  // Rinse, Down or Pulse
  int m_nSeconds = 0;
};

// How a reply left the command it answers.
enum class ECommandEnd {
  Open,          // the module sends the line again
  Acknowledged,  // "OK:"
  Refused,       // the third reply that is not "OK:"
  Stray,         // no command was open: a late or unasked reply
};

struct CReplyResult {
  ECommandEnd m_eEnd = ECommandEnd::Stray;
  std::optional<CMethodWait> m_wait;  // the wait that begins now
};

class CCommandTracker {
 public:
  // The waits of the method now running; bRinseWaits is false for an injection that visits no
  // vial (vial 0), which rinses without waiting.
  void SetMethod(int nRinseTime, int nDownTime, bool bRinseWaits);
  // No method: only the start pulse waits.
  void ClearMethod();

  // A line was written: the start of a command, or the next send of the same one (the link's
  // repeat after a time-out, the module's after an answer other than "OK:"). The send number:
  // the lines of the command written so far, this one included.
  int OnWritten(std::string_view text);
  // A reply line arrived (not a time-out).
  CReplyResult OnReply(std::string_view text);

  // The command open now, or last ended, without its carriage return.
  const std::string& GetCommand() const { return m_strCommand; }
  // The number of the command's last send (0 before its first).
  int GetSend() const { return m_nSends; }
  // The open command is over (its call ended in a fault or was cut short): the next line written
  // starts a command, even the same line. The hazards stay.
  void EndCommand() { m_bCommandOpen = false; }
  // What the command is part of: "TRAY=" the tray, "POS=" the position, and so on.
  static EHostPhase PhaseOf(std::string_view command);
  // The hazards (EHostHazard bits, HostInterruption.h) that may hold now, as the lines so far leave them.
  unsigned GetHazards() const { return m_uHazards; }
  // The hazards a command may leave once it is written, whatever the answer ("SET AUX=1" the
  // output, "RINSE" the pump, "DOWN=" the probe). Allocates nothing: a write watcher calls it.
  static unsigned HazardsOf(std::string_view command) noexcept;
  void SetHazards(unsigned uHazards) { m_uHazards = uHazards; }

  // Replies that end a command the sampler does not acknowledge.
  static constexpr int kSendsPerCommand = 3;

 private:
  std::string m_strCommand;  // the line being sent, without its carriage return
  int m_nReplies = 0;        // replies to it so far
  int m_nSends = 0;          // lines of it written so far
  bool m_bCommandOpen = false;
  int m_nRinseTime = 0;
  int m_nDownTime = 0;
  bool m_bRinseWaits = false;
  unsigned m_uHazards = 0;
};

// Publishes the tracker's hazards for GetHostHazards (async-signal-safe readers).
void StoreHostHazards(unsigned uHazards) noexcept;
// Adds to them at once, as a line goes out (before the tracker hears of it).
void AddHostHazards(unsigned uHazards) noexcept;
