// What the trevora program shows while the module works: each line sent to the sampler and each
// answer with the milliseconds since the start, a progress bar during every wait the method
// imposes and over the samples of a run (drawn by a thread of its own while the module's call
// blocks the main thread), results, and, with --json, one JSON object an event instead.
// Progress bars and colours appear only on a terminal, never in JSON or --quiet.
// The object owns its drawing thread and the port library's traffic monitor while started. Every
// member may be called from any thread; output is serialised inside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/JsonObject.h"
#include "cli/WaitTracker.h"
#include "platform/serialport/SerialSession.h"

enum class EOutputMode {
  Human,  // the exchange, waits and results
  Quiet,  // results only
  Json,   // one JSON object a line, for scripts
};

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

  // Installs the traffic monitor and, for progress bars, starts the drawing thread.
  void Start();
  // Ends the drawing thread, wipes the progress line and removes the monitor.
  void Stop();

  EOutputMode GetMode() const { return m_options.m_eMode; }
  bool IsJson() const { return m_options.m_eMode == EOutputMode::Json; }
  // Milliseconds since the display was made (the start of the program).
  long long ElapsedMs() const;

  // The waits of the method about to run (see CWaitTracker).
  void SetMethodWaits(int nRinseTime, int nDownTime, bool bRinseWaits);
  void ClearMethodWaits();
  // The bar over the samples: nDone finished of nTotal; shown while nTotal > 1.
  void SetSampleProgress(int nDone, int nTotal);

  // A line for a person about what happens next (human mode only).
  void Note(const std::string& strLine);
  // A result line (human and quiet modes).
  void Result(const std::string& strLine);
  // Several lines at once, e.g. a table (human mode; also quiet when bAlsoQuiet).
  void Block(const std::string& strText, bool bAlsoQuiet);
  // An event object with "event" and "t_ms" filled in; add the rest and Emit it.
  CJsonObject MakeEvent(const char* pszEvent) const;
  // Writes the object as one line (JSON mode only).
  void Emit(const CJsonObject& event);
  // "trevora: " and the text on standard error, in every mode; further lines are indented.
  void Error(const std::string& strText);

  // Called by the port library for every line written and received.
  void OnTraffic(const CSerialTrafficEvent& event);

 private:
  struct CActiveWait {
    CMethodWait m_wait;
    std::chrono::steady_clock::time_point m_tStart;
  };

  void WriteOutLocked(const std::string& strText);
  void ClearStatusLocked();
  void DrawStatusLocked();
  std::string StatusTextLocked(int nWidth) const;
  std::string Colour(const char* pszCode, const std::string& strText) const;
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
  CWaitTracker m_tracker;
  std::optional<CActiveWait> m_activeWait;
  int m_nSamplesDone = 0;
  int m_nSamplesTotal = 0;
  SerialTrafficMonitor m_previousMonitor;
};
