// The simulated TX-500's reading of one command line: a pure function from the text of a line
// (without its carriage return) to a recognised command or the reason it was refused.
// Holds no state and owns nothing; any thread may call it at any time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every command the sampler knows. The texts are the sampler's own, see GetSamplerCommandText.
enum class ESamplerCommand {
  Tray,       // "TRAY=n": the tray's positions per rack, one of 21, 24, 40, 60, 90
  Position,   // "POS=n": the sampler position less one, no digits meaning 0
  Down,       // "DOWN=n": probe down by the given value, no digits meaning 0
  Standard,   // "STD=n": one of the standard positions 1 to 10
  Rinse,      // "RINSE"
  Up,         // "UP"
  PumpOff,    // "PUMP OFF"
  Home,       // "HOME"
  SetAux1,    // "SET AUX=1"
  ResetAux1,  // "RES AUX=1"
};

// Why a line was refused. Each has its own reply text, see GetSamplerErrorReply.
enum class ESamplerError {
  None,
  Unknown,  // not a command of the vocabulary (case matters, no blanks allowed)
  Syntax,   // the command takes a number and what follows is not one as "%d" writes it
  Range,    // a well-formed number the command cannot take
  NoTray,   // "POS=" before any "TRAY=" was accepted: there is no position to go to
  TooLong,  // the line was longer than kMaxSamplerLineLength bytes
};

// Longest command line the sampler keeps; the rest of a longer line is thrown away.
inline constexpr std::size_t kMaxSamplerLineLength = 256;

struct CParsedSamplerLine {
  ESamplerError m_eError = ESamplerError::Unknown;
  ESamplerCommand m_eCommand = ESamplerCommand::Home;
  int m_nArgument = 0;    // 0 for the commands that take no number
  std::string m_sDetail;  // for a refusal: what was wrong and where, for people reading test logs

  bool IsValid() const { return m_eError == ESamplerError::None; }
};

// Reads one line as received, without its carriage return. Checks only what the line itself
// fixes: the ranges that depend on the sampler's state ("POS=" against the tray) are the state's.
CParsedSamplerLine ParseSamplerLine(std::string_view sLine);

// The command's text as the sampler spells it ("TRAY=", "HOME", "SET AUX=1", ...).
const char* GetSamplerCommandText(ESamplerCommand eCommand);

// The reply the sampler gives for a refusal ("ERR:UNKNOWN", ...); "OK:" for ESamplerError::None.
const char* GetSamplerErrorReply(ESamplerError eError);
