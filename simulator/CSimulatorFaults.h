// The faults the simulated TX-500 can show on its line, as one plain value. Tests and the
// trevora-sim program fill it in and hand a copy to CSimulatedSampler (at construction or with
// SetFaults, from any thread); the simulator never keeps a reference to the caller's copy.
#pragma once

#include <string>

enum class ESimulatorLineEnd {
  CR,    // "\r", what the TX-500 sends
  CRLF,  // "\r\n"
  LF,    // "\n"
};

// What a refused command is answered (before the shaping faults: numbering, case, ...).
inline constexpr const char* kSimulatorRefusal = "NO:";

// Fastest line the pacing models; far above any RS-232 rate.
inline constexpr int kMaxPaceBaud = 4'000'000;

struct CSimulatorFaults {
  bool m_bSilent = false;     // reads every line, answers none, echoes none, acts on none
  int m_nAnswerNth = 0;       // > 1: only the n-th consecutive send of one line is answered
  int m_nDelayMs = 0;         // the answer leaves this long after the line arrived
  bool m_bGarble = false;     // the answer's second byte becomes '#' ("O#:")
  bool m_bLowerCase = false;  // the answer in lower case ("ok:")
  std::string m_sStaleText;   // sent after every answer, m_nStaleDelayMs after its last byte
  int m_nStaleDelayMs = 20;
  bool m_bBabble = false;  // a byte of "BABBLE" every m_nBabbleIntervalMs, without end
  int m_nBabbleIntervalMs = 1;
  int m_nLongAnswer = 0;       // > 0: the answer padded with 'X' to this many bytes
  int m_nHangUpAfter = 0;      // > 0: hang up once the n-th command of this pty is answered
  int m_nHangUpMidAnswer = 0;  // > 0: hang up halfway through the answer to the n-th command
  int m_nPaceBaud = 0;         // > 0: every byte written takes 10 bits at this baud rate
  int m_nChunkSize = 0;        // > 0: answers leave in chunks of this many bytes ...
  int m_nChunkGapMs = 0;       // ... with this gap after each chunk
  ESimulatorLineEnd m_eLineEnd = ESimulatorLineEnd::CR;
  bool m_bEcho = false;           // the line is sent back as received before it is answered
  bool m_bNumberReplies = false;  // "OK:" becomes "OK:17", 17 the line's sequence number
  std::string m_sErrorReply;      // not empty: every line is answered with this and not acted on
  std::string m_sRefusePrefix;    // not empty: a line that starts with it is answered "NO:", not acted on
  bool m_bNoise = false;          // the answer as NUL then its bytes with the high bit set

  bool operator==(const CSimulatorFaults&) const = default;

  // Checks every number; on a fault says which setting and why, and returns false.
  bool Validate(std::string* pError) const;
};

// "\r", "\r\n" or "\n".
const char* GetLineEndBytes(ESimulatorLineEnd eLineEnd);

// Reads "cr", "crlf" or "lf" (as the program's --line-end takes them); false for anything else.
bool ParseLineEnd(const std::string& sText, ESimulatorLineEnd* pLineEnd);
