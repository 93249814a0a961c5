/*
 * Writes the exchange with the sampler as text for people or as JSON lines, and keeps a status
 * line with progress bars below it on a terminal. Host events and the plain writers end in
 * WriteOutLocked(), which takes the status line away, writes the text and draws the status again.
 * Between Start() and Stop() a drawing thread also refreshes that line, so m_mutex guards the
 * output, the wait, the sample counts and the width. Methods ending in Locked expect the caller to
 * hold it. The first failed write to the output is remembered, silences that stream and asks the
 * host to stop.
 */
#include "cli/ExchangeDisplay.h"

#include "platform/fileaccess/TextChecks.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/HostInterruption.h"
#include "host/TextFormat.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultWidth = 80;

// Red is kept for what went wrong; a send that is repeated after a time-out is a warning, and
// a notice (the simulated sampler is used) is information, in the calm blue.
const char* const kColourSent = "36";
const char* const kColourAcknowledged = "32";
const char* const kColourOtherReply = "33";
const char* const kColourTimeout = "33";
const char* const kColourRefused = "31";
const char* const kColourWait = "35";
const char* const kColourError = "1;31";
const char* const kColourNotice = "34";

// A bar's inside: never narrower (else it is left out), never wider.
constexpr int kNarrowestBar = 6;
constexpr int kWidestSampleBar = 20;
constexpr int kWidestWaitBar = 40;

// Set by SIGWINCH; the drawing thread takes the terminal's new width when it sees it.
std::atomic<bool> g_bResized{false};
// A signal handler may touch an atomic only if it is lock-free; a lock inside could be held by the
// very thread it interrupts.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminalResized(int /*nSignal*/) { g_bResized.store(true); }

// Draws a bar of exactly nWidth columns between the brackets, with the filled part rounded to the
// nearest column. Bar(0.5, 10) gives five '=', one '>' and four spaces. A full bar has no '>', and
// width 0 gives "[]", which StatusTextLocked() uses to measure the text around the bars.
std::string Bar(double dFraction, int nWidth) {
  dFraction = std::clamp(dFraction, 0.0, 1.0);
  const int nFilled = static_cast<int>(dFraction * nWidth + 0.5);
  std::string strBar = "[" + std::string(static_cast<std::size_t>(nFilled), '=');
  if (nFilled < nWidth) {
    strBar += '>';
    strBar += std::string(static_cast<std::size_t>(nWidth - nFilled - 1), ' ');
  }
  return strBar + "]";
}

int TerminalWidth(FILE* pFile) {
  winsize size{};
  // The call fails when the output is not a terminal, and a terminal may report 0 columns; both
  // fall back to 80.
  if (::ioctl(::fileno(pFile), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultWidth;
}

}  // namespace

CExchangeDisplay::CExchangeDisplay(CDisplayOptions options)
    : m_options(options), m_tStart(std::chrono::steady_clock::now()) {}

CExchangeDisplay::~CExchangeDisplay() { Stop(); }

// Decides both whether Start() makes a drawing thread and whether the writers redraw the status,
// so the two cannot disagree.
bool CExchangeDisplay::ShowsBars() const { return m_options.m_eMode == EOutputMode::Human && m_options.m_bTerminal; }

// A second call while started does nothing. After Stop() it may be called again, which is why
// m_bStopping is reset here.
void CExchangeDisplay::Start() {
  {
    std::lock_guard lock(m_mutex);
    if (m_bStarted) {
      return;
    }
    m_bStarted = true;
    m_bStopping = false;
    m_nWidth = TerminalWidth(m_options.m_pOut);
  }
  if (ShowsBars()) {
    // SIGWINCH goes to the drawing thread alone: blocked here (and so in every thread started
    // from here on), taken by the drawing thread, where it ends the wait for the next redraw.
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &resize, &m_previousMask);
    struct sigaction action {};
    action.sa_handler = OnTerminalResized;
    sigemptyset(&action.sa_mask);
    // Lets a write that the signal interrupts be restarted by the system where it can be, instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    m_bResizeHandled = ::sigaction(SIGWINCH, &action, &m_previousResize) == 0;
    g_bResized.store(false);
    // The new thread inherits the blocked mask, so it has to unblock SIGWINCH for itself before it
    // draws.
    m_thread = std::thread([this, resize] {
      pthread_sigmask(SIG_UNBLOCK, &resize, nullptr);
      DrawLoop();
    });
  }
}

// Ends the drawing thread, puts back the signal handling and removes the status line. Without a
// Start() before it, it does nothing, so the destructor can call it after an explicit Stop().
void CExchangeDisplay::Stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_bStarted) {
      return;
    }
    m_bStopping = true;
  }
  // The mutex is free from here until the join: DrawLoop() needs it to wake up and see
  // m_bStopping, so joining with it held would hang.
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
    if (m_bResizeHandled) {
      ::sigaction(SIGWINCH, &m_previousResize, nullptr);
      m_bResizeHandled = false;
    }
    // A signal mask belongs to the calling thread, so Stop() has to run in the thread that called
    // Start() for the saved mask to go back where it came from.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
  }
  std::lock_guard lock(m_mutex);
  // Cleared only after the join, when the drawing thread can no longer put the line back.
  ClearStatusLocked();
  m_activeWait.reset();
  m_bStarted = false;
}

long long CExchangeDisplay::MsAt(std::chrono::steady_clock::time_point time) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time - m_tStart).count();
}

long long CExchangeDisplay::ElapsedMs() const { return MsAt(std::chrono::steady_clock::now()); }

// Times are padded to five digits so that the lines align: 950 gives "  950 ms". From 100000 ms on
// the column simply grows.
std::string CExchangeDisplay::Stamp(std::chrono::steady_clock::time_point time) const {
  char szBuffer[32];
  std::snprintf(szBuffer, sizeof szBuffer, "%5lld ms", MsAt(time));
  return szBuffer;
}

int CExchangeDisplay::GetOutputError() const {
  std::lock_guard lock(m_mutex);
  return m_nOutputError;
}

// New sample counts also end the wait on show, so its bar does not run on into the next sample.
void CExchangeDisplay::SetSampleProgress(int nDone, int nTotal) {
  std::lock_guard lock(m_mutex);
  m_nSamplesDone = nDone;
  m_nSamplesTotal = nTotal;
  m_activeWait.reset();
  if (ShowsBars()) {
    DrawStatusLocked();
  }
}

std::string CExchangeDisplay::Colour(const char* pszCode, const std::string& strText) const {
  if (!m_options.m_bColour) {
    return strText;
  }
  return std::string("\033[") + pszCode + "m" + strText + "\033[0m";
}

// Writes and flushes at once, so that text appears immediately and a full disk or closed pipe is
// noticed here. After the first failure later calls return without writing.
void CExchangeDisplay::PutLocked(const std::string& strText) {
  if (m_nOutputError != 0) {
    return;
  }
  // Cleared first so that an old error is not reported; if the failed call sets none, EIO stands
  // in, because 0 would mean no failure.
  errno = 0;
  if (std::fputs(strText.c_str(), m_options.m_pOut) >= 0 && std::fflush(m_options.m_pOut) == 0) {
    return;
  }
  m_nOutputError = errno != 0 ? errno : EIO;
  m_bStatusShown = false;
  const std::string strError = std::string("trevora: cannot write to standard output: ") +
                               std::strerror(m_nOutputError) + "; stopping, the sampler is made safe\n";
  std::fputs(strError.c_str(), m_options.m_pErr);
  std::fflush(m_options.m_pErr);
  // Nothing more can be shown: the host stops the module and leaves the sampler safe.
  RequestHostInterruption(0);
}

// The order matters: the status line has no newline, so text written before it is cleared would be
// appended to it.
void CExchangeDisplay::WriteOutLocked(const std::string& strText, bool bRedraw) {
  ClearStatusLocked();
  PutLocked(strText);
  if (bRedraw && ShowsBars()) {
    DrawStatusLocked();
  }
}

void CExchangeDisplay::Note(const std::string& strLine) {
  if (m_options.m_eMode != EOutputMode::Human) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strLine + "\n");
}

// Unlike Note(), this is also written in quiet mode; in JSON mode neither is.
void CExchangeDisplay::Result(const std::string& strLine) {
  if (m_options.m_eMode == EOutputMode::Json) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strLine + "\n");
}

// The text is written as given and should end in a newline: a status redraw starts by erasing the
// current line, which would wipe an unfinished last one. The same holds for Raw().
void CExchangeDisplay::Block(const std::string& strText, bool bAlsoQuiet) {
  if (m_options.m_eMode == EOutputMode::Json || (m_options.m_eMode == EOutputMode::Quiet && !bAlsoQuiet)) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strText);
}

// Written in every output mode, with no check of m_eMode.
void CExchangeDisplay::Raw(const std::string& strText) {
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strText);
}

CJsonObject CExchangeDisplay::MakeEvent(const char* pszEvent) const {
  CJsonObject event;
  event.Add("event", pszEvent).Add("schema", kJsonSchemaVersion).Add("t_ms", ElapsedMs());
  return event;
}

void CExchangeDisplay::Emit(const CJsonObject& event) {
  if (m_options.m_eMode != EOutputMode::Json) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(event.ToString() + "\n");
}

void CExchangeDisplay::Error(const std::string& strText) { WriteError(kColourError, strText); }

void CExchangeDisplay::Notice(const std::string& strText) { WriteError(kColourNotice, strText); }

// Writes to the error stream in every mode. The first line gets the "trevora: " prefix and later
// ones nine spaces, its width, so "ab\ncd" comes out as two aligned lines. Empty text still gives
// one line with the prefix.
void CExchangeDisplay::WriteError(const char* pszColour, const std::string& strText) {
  std::string strOut;
  std::size_t nStart = 0;
  bool bFirst = true;
  while (nStart <= strText.size()) {
    const std::size_t nEnd = strText.find('\n', nStart);
    const std::string strLine = strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    // One past the end stops the loop after the last piece; in "ab\ncd" (size 5) nStart goes 0, 3,
    // 6.
    nStart = nEnd == std::string::npos ? strText.size() + 1 : nEnd + 1;
    if (bFirst) {
      strOut += m_options.m_bErrorColour ? std::string("\033[") + pszColour + "mtrevora:\033[0m " : "trevora: ";
      bFirst = false;
    } else {
      strOut += "         ";
    }
    // A message may quote a file or a device's answer: nothing in it acts on the terminal.
    strOut += MakeControlCharactersVisible(strLine, EBackslash::AsItIs) + "\n";
  }
  std::lock_guard lock(m_mutex);
  ClearStatusLocked();
  // Flushes the output first, so that on a shared terminal the error appears after the text that
  // preceded it.
  if (m_nOutputError == 0) {
    std::fflush(m_options.m_pOut);
  }
  std::fputs(strOut.c_str(), m_options.m_pErr);
  std::fflush(m_options.m_pErr);
  if (ShowsBars()) {
    DrawStatusLocked();
  }
}

// Builds the human and the JSON form of one event side by side, then writes the one the mode asks
// for. An event with no human text leaves strHuman empty. Times come from the event itself, not
// from the moment of writing.
void CExchangeDisplay::OnHostEvent(const CHostEvent& event) {
  const bool bHuman = m_options.m_eMode == EOutputMode::Human;
  const bool bJson = m_options.m_eMode == EOutputMode::Json;
  CJsonObject json;
  json.Add("event", HostEventName(event.m_eKind)).Add("schema", kJsonSchemaVersion).Add("t_ms", MsAt(event.m_time));
  std::string strHuman;
  const std::string strSend = event.m_nSend > 1 ? " (send " + std::to_string(event.m_nSend) + ")" : std::string();
  switch (event.m_eKind) {
    case EHostEvent::Sent:
      strHuman = Stamp(event.m_time) + " " + Colour(kColourSent, "→ " + ReadableLine(event.m_strLine) + strSend);
      json.Add("text", event.m_strLine).Add("send", event.m_nSend).Add("phase", HostPhaseName(event.m_ePhase));
      break;
    case EHostEvent::Received:
      // Only the exact answer "OK:" is coloured as an acknowledgement; anything else, an empty
      // line included, gets the other colour.
      strHuman = Stamp(event.m_time) + " " +
                 Colour(event.m_strAnswer == "OK:" ? kColourAcknowledged : kColourOtherReply,
                        "← " + (event.m_strAnswer.empty() ? std::string("(an empty line)")
                                                          : ReadableLine(event.m_strAnswer)));
      json.Add("text", event.m_strAnswer).Add("command", event.m_strLine).Add("send", event.m_nSend);
      break;
    case EHostEvent::TimedOut:
      strHuman = Stamp(event.m_time) + " " + Colour(kColourTimeout, "✗ no answer");
      json.Add("command", event.m_strLine).Add("send", event.m_nSend);
      break;
    case EHostEvent::Wait: {
      // Whole seconds, rounded down: 2500 ms is shown as 2 s.
      const long long nSeconds = std::chrono::duration_cast<std::chrono::seconds>(event.m_duration).count();
      strHuman = Stamp(event.m_time) + " " +
                 Colour(kColourWait, std::string("  ") + HostPhaseName(event.m_ePhase) + " wait, " +
                                         std::to_string(nSeconds) + " s");
      json.Add("reason", HostPhaseName(event.m_ePhase)).Add("seconds", nSeconds).Add("deadline_ms",
                                                                                     MsAt(event.m_deadline));
      std::lock_guard lock(m_mutex);
      // Recorded in every mode. The lock ends with this case's block, before m_mutex is taken
      // again below.
      m_activeWait = CActiveWait{event.m_ePhase, event.m_time, event.m_deadline};
      break;
    }
    case EHostEvent::Refused:
      strHuman = Stamp(event.m_time) + " " +
                 Colour(kColourRefused, "✗ " + ReadableLine(event.m_strLine) +
                                            " not acknowledged after 3 sends (the sampler answered \"" +
                                            ReadableLine(event.m_strAnswer) + "\")");
      json.Add("command", event.m_strLine).Add("answer", event.m_strAnswer);
      break;
    case EHostEvent::Message:
      // Error() and Notice() write straight to the error stream, and strHuman stays empty so that
      // people do not see the text twice.
      Error(event.m_strText);
      json.Add("text", event.m_strText);
      break;
    case EHostEvent::Notice:
      Notice(event.m_strText);
      json.Add("text", event.m_strText);
      break;
    case EHostEvent::VialRange:
      json.Add("first", event.m_nFirst).Add("last", event.m_nLast);
      break;
    case EHostEvent::Opened:
    case EHostEvent::Closed:
      json.Add("device", event.m_strText);
      break;
    case EHostEvent::SafeStop:
      strHuman = Stamp(event.m_time) + " " + Colour(kColourWait, "  making the sampler safe: " + event.m_strText);
      json.Add("command", event.m_strText);
      break;
    case EHostEvent::Fault:
      // For people, the injection's own report says it, with where it happened.
      json.Add("kind", "communications").Add("text", event.m_strText);
      break;
    case EHostEvent::Located:
      // The program says where the sampler is with what it knows of the session.
      return;
  }
  // Taken only after the switch, because Error() and Notice() lock m_mutex themselves.
  std::lock_guard lock(m_mutex);
  if (event.m_eKind == EHostEvent::Sent) {
    // The module has sent its next line, so the wait before it is over.
    m_activeWait.reset();
  }
  if (bHuman && !strHuman.empty()) {
    WriteOutLocked(strHuman + "\n");
  } else if (bJson) {
    WriteOutLocked(json.ToString() + "\n");
  } else if (ShowsBars()) {
    DrawStatusLocked();
  }
}

std::string CExchangeDisplay::StatusTextLocked(int nWidth) const {
  // The most that fits in nWidth - 1 columns (the last column would wrap on some terminals):
  // the bars take the room that is left, between their narrowest and widest; where even the
  // narrowest bars do not fit, the line gives up the seconds gone, then the bars, then is cut.
  const int nRoom = std::max(0, nWidth - 1);
  // With a total of 0 or 1 there is no sample part, which also keeps the division below away from
  // zero.
  const bool bSamples = m_nSamplesTotal > 1;
  std::string strSamples;
  double dSamplesDone = 0.0;
  if (bSamples) {
    // Counts from one and names the sample in progress: 2 done of 5 shows "sample 3/5" with the
    // bar at 0.4. Once all 5 are done it stays at 5/5.
    const int nShown = std::min(m_nSamplesDone + 1, m_nSamplesTotal);
    strSamples = "sample " + std::to_string(nShown) + "/" + std::to_string(m_nSamplesTotal);
    dSamplesDone = static_cast<double>(m_nSamplesDone) / m_nSamplesTotal;
  }
  std::string strPhase;
  std::string strGone;
  std::string strLeft;
  double dWaitDone = 0.0;
  if (m_activeWait) {
    const double dElapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_activeWait->m_tStart).count();
    const double dTotal = std::chrono::duration<double>(m_activeWait->m_tDeadline - m_activeWait->m_tStart).count();
    strPhase = HostPhaseName(m_activeWait->m_ePhase);
    // At 12.5 s into a 30 s wait this gives "12.5 s of 30 s, " and then "17.5 s left". Past the
    // deadline the figures stay at the total and at zero until the wait is ended elsewhere.
    strGone = FormatFixed(std::min(dElapsed, dTotal), 1) + " s of " + FormatFixed(dTotal, 0) + " s, ";
    strLeft = FormatFixed(std::max(0.0, dTotal - dElapsed), 1) + " s left";
    // A wait of no length counts as done, which avoids dividing by zero.
    dWaitDone = dTotal > 0 ? dElapsed / dTotal : 1.0;
  }
  if (!bSamples && !m_activeWait) {
    return "";
  }
  // A form of the line: its text around the bars, and which bars it has.
  const auto Compose = [&](bool bBars, bool bGone, int nSampleBar, int nWaitBar) {
    std::string strLine;
    if (bSamples) {
      strLine += strSamples;
      if (bBars) {
        strLine += " " + Bar(dSamplesDone, nSampleBar);
      }
    }
    if (m_activeWait) {
      strLine += strLine.empty() ? "" : "  ";
      strLine += strPhase + " ";
      if (bBars) {
        strLine += Bar(dWaitDone, nWaitBar) + " ";
      }
      strLine += (bGone ? strGone : std::string()) + strLeft;
    }
    return strLine;
  };
  // At least 1, since the case with neither part has already returned; the division by nBars
  // relies on it.
  const int nBars = (bSamples ? 1 : 0) + (m_activeWait ? 1 : 0);
  for (const bool bGone : {true, false}) {
    // The text with empty bars ("[]"), and the room for the bars' insides.
    const int nText = static_cast<int>(Compose(true, bGone, 0, 0).size());
    const int nSpare = nRoom - nText;
    if (nSpare >= nBars * kNarrowestBar) {
      // The sample bar first to its widest share, the wait bar the rest.
      const int nSampleBar = bSamples ? std::clamp(nSpare / nBars, kNarrowestBar, kWidestSampleBar) : 0;
      const int nWaitBar = m_activeWait ? std::clamp(nSpare - nSampleBar, kNarrowestBar, kWidestWaitBar) : 0;
      return Compose(true, bGone, nSampleBar, nWaitBar);
    }
  }
  std::string strLine = Compose(false, false, 0, 0);
  if (static_cast<int>(strLine.size()) > nRoom) {
    strLine.resize(static_cast<std::size_t>(nRoom));
  }
  return strLine;
}

void CExchangeDisplay::ClearStatusLocked() {
  if (m_bStatusShown) {
    // Lowered before the write, so that a line is erased once and text from other writers is not.
    m_bStatusShown = false;
    PutLocked("\r\033[K");
  }
}

void CExchangeDisplay::DrawStatusLocked() {
  const std::string strStatus = StatusTextLocked(m_nWidth);
  if (strStatus.empty()) {
    ClearStatusLocked();
    return;
  }
  // Colour is added after the text was fitted to the width, as its escape codes take no columns.
  // No newline follows: the cursor stays on the line for the next redraw to overwrite.
  PutLocked("\r\033[K" + Colour(kColourWait, strStatus));
  m_bStatusShown = m_nOutputError == 0;
}

// Holds the mutex except while waiting, so a redraw never falls into the middle of another
// thread's write.
void CExchangeDisplay::DrawLoop() {
  std::unique_lock lock(m_mutex);
  while (!m_bStopping) {
    // SIGWINCH ends the wait early (a spurious wake-up), so that a resize is drawn at once.
    m_wake.wait_for(lock, kRedrawInterval);
    // Checked again after the wait, so that nothing is drawn once Stop() has asked for the end.
    if (m_bStopping) {
      break;
    }
    // Reads and clears the flag in one step, so a resize arriving just afterwards is kept for the
    // next round.
    if (g_bResized.exchange(false)) {
      m_nWidth = TerminalWidth(m_options.m_pOut);
    }
    if (m_activeWait || m_nSamplesTotal > 1) {
      DrawStatusLocked();
    }
  }
}
