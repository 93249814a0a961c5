// Simulator-internal: what the simulated TX-500 does with one line received on a connection.
// Records it, applies the faults in force (silence, answer-nth, refusals, error replies, echo,
// stale text, hang-ups), acts on the command, and says what goes out in answer. One per
// connection, on the line thread; the answer-nth count is the connection's own.
#pragma once

#include "simulator/SimulatorLineTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct CReceivedLine {
  std::string m_sLine;  // without its carriage return, cut to kMaxSamplerLineLength
  std::string m_sRaw;   // as received, carriage return included, cut to kMaxRecordedLineBytes
  std::string m_sRecord;  // what the transcript still lacks of the line, carriage return included
  bool m_bOverflow = false;
  bool m_bAnswer = true;  // false: the line came while a hang-up fault waits, it is only recorded
  SimTimePoint m_tArrived{};
  std::uint64_t m_nOnThisLine = 0;  // the line's number on this connection, from 1
};

class CSimulatorResponder {
 public:
  explicit CSimulatorResponder(const CSimulatorShared& shared) : m_Shared(shared) {}

  // A new connection: the count of sends of one line starts again.
  void Reset();

  // What goes out for the line, in order; a hang-up mark, when there is one, comes last.
  std::vector<COutgoing> Respond(const CReceivedLine& line);

 private:
  // The answer-nth fault: whether this send of the line is the one answered.
  bool IsAnsweredSend(const std::string& sLine, int nAnswerNth);

  CSimulatorShared m_Shared;
  std::string m_sLastLine;  // the line sent again and how often
  bool m_bHaveLastLine = false;
  int m_nSameLineCount = 0;
};
