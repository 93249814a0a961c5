// What a host is told while it works with the sampler: every exchange (the line, its send number,
// the answer, a time-out), every wait the method imposes (its phase, length and deadline), every
// refusal and fault, the module's message to the user, the vial range it publishes, notices.
// Handlers must not call the host back, and may be called on two threads: the exchange's events
// (Sent, Received, TimedOut, Wait, Refused) as they happen, on the port session's delivery thread
// while the host call goes on; the others on the thread that makes the host call. Never two at
// once for one host call: the call waits in the link until its exchange's events are handled.
// Each event's m_time is when it happened. The events are plain values.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "host/HostExport.h"

enum class EHostEvent {
  Located,    // m_strText: the device found for the sampler (GetLocation says where it came from)
  Notice,     // m_strText: something a person should know (the built-in simulator is used, ...)
  Opened,     // m_strText: the device whose port is now open
  Closed,     // m_strText: the device whose port was closed
  Sent,       // m_strLine, m_nSend: a command line was written
  Received,   // m_strLine, m_nSend, m_strAnswer: the answer to it
  TimedOut,   // m_strLine, m_nSend: no answer line within the link's time-out
  Wait,       // m_ePhase, m_duration, m_deadline: a wait of the method began
  Refused,    // m_strLine, m_strAnswer: the command was not acknowledged after its three sends
  Fault,      // m_strText: the link's communications fault
  Message,    // m_strText: the module's message to the user
  VialRange,  // m_nFirst, m_nLast: the range of vials the module published
  SafeStop,   // m_strText: the sampler is being made safe after an interruption (what is sent next)
};

// Which part of the injection a command or wait belongs to.
enum class EHostPhase {
  None,
  Home,      // "HOME"
  Tray,      // "TRAY="
  Rinse,     // "RINSE", the rinse wait, "PUMP OFF", "UP"
  Position,  // "POS="
  Standard,  // "STD="
  Down,      // "DOWN=", the down wait
  Pulse,     // "SET AUX=1", the pulse's second, "RES AUX=1"
};

// "located", "notice", "opened", "closed", "sent", "received", "timeout", "wait", "refused", "fault",
// "message", "vial_range", "safe_stop".
TREVORA_HOST_API const char* HostEventName(EHostEvent eKind);
// "none", "home", "tray", "rinse", "position", "standard", "down", "pulse".
TREVORA_HOST_API const char* HostPhaseName(EHostPhase ePhase);

struct CHostEvent {
  EHostEvent m_eKind = EHostEvent::Notice;
  std::chrono::steady_clock::time_point m_time;  // when it happened
  EHostPhase m_ePhase = EHostPhase::None;
  std::string m_strLine;    // the command line, without its carriage return
  std::string m_strAnswer;  // the sampler's answer line
  int m_nSend = 0;          // from 1: which send of the command (the link's repeats after a time-out count too)
  std::chrono::milliseconds m_duration{0};         // Wait: how long
  std::chrono::steady_clock::time_point m_deadline;  // Wait: when it ends
  std::string m_strText;
  int m_nFirst = 0;
  int m_nLast = 0;
};

using HostEventHandler = std::function<void(const CHostEvent& event)>;
