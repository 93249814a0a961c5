// What the trevora program shows while the host works: each line sent to the sampler and each
// answer with the milliseconds since the start, refusals, a progress bar during every wait the
// method imposes and over the samples of a run (drawn by a thread of its own while the module's
// call blocks the main thread), results, and, with --json, one JSON object an event instead.
// Progress bars and colours appear only on a terminal, never in JSON or --quiet. A write to
// standard output that fails (a closed pipe, a full disk) is said once on standard error and
// asks the host to stop, so that the sampler is made safe.
// The progress line fits the terminal's width and is drawn again to the new width when the
// terminal is resized (SIGWINCH, which the drawing thread takes while the display is started).
// The object owns its drawing thread while started. Start and Stop are called on one thread
// (they block SIGWINCH on it and give the mask back); every other member may be called from
// any thread; output is serialised inside.
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/JsonObject.h"
#include "host/HostEvents.h"

enum class EOutputMode {
  Human,  // the exchange, waits and results
  Quiet,  // results only
  Json,   // one JSON object a line, for scripts
};

// The version of the JSON every object carries as "schema" (docs/trevora-json.schema.json).
inline constexpr int kJsonSchemaVersion = 1;

struct CDisplayOptions {
  EOutputMode m_eMode = EOutputMode::Human;
  bool m_bTerminal = false;     // standard output is a terminal: progress bars
  bool m_bColour = false;       // colours on standard output
  bool m_bErrorColour = false;  // colours on standard error
  FILE* m_pOut = stdout;
  FILE* m_pErr = stderr;
};

class CExchangeDisplay {
 public:
  explicit CExchangeDisplay(CDisplayOptions options);
  ~CExchangeDisplay();
  CExchangeDisplay(const CExchangeDisplay&) = delete;
  CExchangeDisplay& operator=(const CExchangeDisplay&) = delete;

  // For progress bars, starts the drawing thread.
  void Start();
  // Ends the drawing thread and wipes the progress line.
  void Stop();

  EOutputMode GetMode() const { return m_options.m_eMode; }
  bool IsJson() const { return m_options.m_eMode == EOutputMode::Json; }
  // Milliseconds since the display was made (the start of the program).
  long long ElapsedMs() const;

  // The bar over the samples: nDone finished of nTotal; shown while nTotal > 1.
  void SetSampleProgress(int nDone, int nTotal);

  // A line for a person about what happens next (human mode only).
  void Note(const std::string& strLine);
  // A result line (human and quiet modes).
  void Result(const std::string& strLine);
  // Several lines at once, e.g. a table (human mode; also quiet when bAlsoQuiet).
  void Block(const std::string& strText, bool bAlsoQuiet);
  // Text as it is (a drawing to standard output), in every mode.
  void Raw(const std::string& strText);
  // An event object with "event", "schema" and "t_ms" filled in; add the rest and Emit it.
  CJsonObject MakeEvent(const char* pszEvent) const;
  // Writes the object as one line (JSON mode only).
  void Emit(const CJsonObject& event);
  // "trevora: " and the text on standard error, in every mode; further lines are indented. An
  // error's "trevora:" is red, a notice's blue.
  void Error(const std::string& strText);
  void Notice(const std::string& strText);

  // An event of the host: the exchange, waits, refusals, the module's messages.
  void OnHostEvent(const CHostEvent& event);

  // The first failure to write standard output (its errno), 0 while there was none.
  int GetOutputError() const;

 private:
  struct CActiveWait {
    EHostPhase m_ePhase;
    std::chrono::steady_clock::time_point m_tStart;
    std::chrono::steady_clock::time_point m_tDeadline;
  };

  // The lines on standard error, "trevora:" in the colour; takes the lock itself.
  void WriteError(const char* pszColour, const std::string& strText);
  void WriteOutLocked(const std::string& strText, bool bRedraw = true);
  void PutLocked(const std::string& strText);
  void ClearStatusLocked();
  void DrawStatusLocked();
  std::string StatusTextLocked(int nWidth) const;
  std::string Colour(const char* pszCode, const std::string& strText) const;
  std::string Stamp(std::chrono::steady_clock::time_point time) const;
  long long MsAt(std::chrono::steady_clock::time_point time) const;
  void DrawLoop();
  bool ShowsBars() const;

  CDisplayOptions m_options;
  const std::chrono::steady_clock::time_point m_tStart;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
  bool m_bStarted = false;
  bool m_bStopping = false;
  bool m_bStatusShown = false;
  std::optional<CActiveWait> m_activeWait;
  int m_nSamplesDone = 0;
  int m_nSamplesTotal = 0;
  int m_nOutputError = 0;
  int m_nWidth = 80;  // the terminal's columns, taken again after SIGWINCH
  sigset_t m_previousMask{};
  struct sigaction m_previousResize {};
  bool m_bResizeHandled = false;
};
