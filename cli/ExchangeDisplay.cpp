#include "cli/ExchangeDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/TextFormat.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultWidth = 80;

const char* const kColourSent = "36";
const char* const kColourAcknowledged = "32";
const char* const kColourOtherReply = "33";
const char* const kColourTimeout = "31";
const char* const kColourWait = "35";
const char* const kColourError = "1;31";

std::string Stamp(long long nMs) {
  char szBuffer[32];
  std::snprintf(szBuffer, sizeof szBuffer, "%5lld ms", nMs);
  return szBuffer;
}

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
  if (::ioctl(::fileno(pFile), TIOCGWINSZ, &size) == 0 && size.ws_col > 10) {
    return size.ws_col;
  }
  return kDefaultWidth;
}

}  // namespace

CExchangeDisplay::CExchangeDisplay(CDisplayOptions options)
    : m_options(options), m_tStart(std::chrono::steady_clock::now()) {}

CExchangeDisplay::~CExchangeDisplay() { Stop(); }

bool CExchangeDisplay::ShowsBars() const { return m_options.m_eMode == EOutputMode::Human && m_options.m_bTerminal; }

void CExchangeDisplay::Start() {
  {
    std::lock_guard lock(m_mutex);
    if (m_bStarted) {
      return;
    }
    m_bStarted = true;
    m_bStopping = false;
  }
  m_previousMonitor = SetSerialTrafficMonitor([this](const CSerialTrafficEvent& event) { OnTraffic(event); });
  if (ShowsBars()) {
    m_thread = std::thread([this] { DrawLoop(); });
  }
}

void CExchangeDisplay::Stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_bStarted) {
      return;
    }
    m_bStopping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  SetSerialTrafficMonitor(m_previousMonitor);
  m_previousMonitor = SerialTrafficMonitor();
  std::lock_guard lock(m_mutex);
  ClearStatusLocked();
  m_activeWait.reset();
  m_bStarted = false;
}

long long CExchangeDisplay::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
}

void CExchangeDisplay::SetMethodWaits(int nRinseTime, int nDownTime, bool bRinseWaits) {
  std::lock_guard lock(m_mutex);
  m_tracker.SetMethod(nRinseTime, nDownTime, bRinseWaits);
}

void CExchangeDisplay::ClearMethodWaits() {
  std::lock_guard lock(m_mutex);
  m_tracker.ClearMethod();
}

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

void CExchangeDisplay::WriteOutLocked(const std::string& strText) {
  ClearStatusLocked();
  std::fputs(strText.c_str(), m_options.m_pOut);
  std::fflush(m_options.m_pOut);
  if (ShowsBars()) {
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

void CExchangeDisplay::Result(const std::string& strLine) {
  if (m_options.m_eMode == EOutputMode::Json) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strLine + "\n");
}

void CExchangeDisplay::Block(const std::string& strText, bool bAlsoQuiet) {
  if (m_options.m_eMode == EOutputMode::Json || (m_options.m_eMode == EOutputMode::Quiet && !bAlsoQuiet)) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(strText);
}

CJsonObject CExchangeDisplay::MakeEvent(const char* pszEvent) const {
  CJsonObject event;
  event.Add("event", pszEvent).Add("t_ms", ElapsedMs());
  return event;
}

void CExchangeDisplay::Emit(const CJsonObject& event) {
  if (m_options.m_eMode != EOutputMode::Json) {
    return;
  }
  std::lock_guard lock(m_mutex);
  WriteOutLocked(event.ToString() + "\n");
}

void CExchangeDisplay::Error(const std::string& strText) {
  std::string strOut;
  std::size_t nStart = 0;
  bool bFirst = true;
  while (nStart <= strText.size()) {
    const std::size_t nEnd = strText.find('\n', nStart);
    const std::string strLine = strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    nStart = nEnd == std::string::npos ? strText.size() + 1 : nEnd + 1;
    if (bFirst) {
      strOut += m_options.m_bErrorColour ? std::string("\033[") + kColourError + "mtrevora:\033[0m " : "trevora: ";
      bFirst = false;
    } else {
      strOut += "         ";
    }
    strOut += strLine + "\n";
  }
  std::lock_guard lock(m_mutex);
  ClearStatusLocked();
  std::fflush(m_options.m_pOut);
  std::fputs(strOut.c_str(), m_options.m_pErr);
  std::fflush(m_options.m_pErr);
  if (ShowsBars()) {
    DrawStatusLocked();
  }
}

void CExchangeDisplay::OnTraffic(const CSerialTrafficEvent& event) {
  const long long nMs = ElapsedMs();
  const std::string strText = event.strText.Str();
  std::lock_guard lock(m_mutex);
  std::optional<CMethodWait> wait;
  std::string strHuman;
  CJsonObject json;
  json.Add("event", event.eKind == ESerialTraffic::Written    ? "sent"
                    : event.eKind == ESerialTraffic::Received ? "received"
                                                              : "timeout")
      .Add("t_ms", nMs);
  switch (event.eKind) {
    case ESerialTraffic::Written:
      // The module has sent its next line, so the wait before it is over.
      m_activeWait.reset();
      m_tracker.OnWritten(strText);
      strHuman = Stamp(nMs) + " " + Colour(kColourSent, "→ " + ReadableLine(strText));
      json.Add("text", strText.size() > 0 && strText.back() == '\r' ? strText.substr(0, strText.size() - 1) : strText);
      break;
    case ESerialTraffic::Received:
      if (!strText.empty()) {
        wait = m_tracker.OnReply(strText);
      }
      strHuman = Stamp(nMs) + " " +
                 Colour(strText == "OK:" ? kColourAcknowledged : kColourOtherReply,
                        "← " + (strText.empty() ? std::string("(an empty line)") : ReadableLine(strText)));
      json.Add("text", strText);
      break;
    case ESerialTraffic::TimedOut:
      strHuman = Stamp(nMs) + " " + Colour(kColourTimeout, "✗ no answer");
      if (!strText.empty()) {
        json.Add("text", strText);
      }
      break;
  }
  const auto write = [&](const std::string& strLine) {
    ClearStatusLocked();
    std::fputs(strLine.c_str(), m_options.m_pOut);
  };
  if (m_options.m_eMode == EOutputMode::Human) {
    write(strHuman + "\n");
  } else if (m_options.m_eMode == EOutputMode::Json) {
    write(json.ToString() + "\n");
  }
  if (wait && wait->m_nSeconds > 0) {
    m_activeWait = CActiveWait{*wait, std::chrono::steady_clock::now()};
    if (m_options.m_eMode == EOutputMode::Human) {
      write(Stamp(nMs) + " " +
            Colour(kColourWait, "  " + wait->m_strReason + " wait, " + std::to_string(wait->m_nSeconds) + " s") + "\n");
    } else if (m_options.m_eMode == EOutputMode::Json) {
      CJsonObject waitEvent;
      waitEvent.Add("event", "wait").Add("t_ms", nMs).Add("reason", wait->m_strReason).Add("seconds", wait->m_nSeconds);
      write(waitEvent.ToString() + "\n");
    }
  }
  std::fflush(m_options.m_pOut);
  if (ShowsBars()) {
    DrawStatusLocked();
  }
}

std::string CExchangeDisplay::StatusTextLocked(int nWidth) const {
  std::string strStatus;
  if (m_nSamplesTotal > 1) {
    const int nShown = std::min(m_nSamplesDone + 1, m_nSamplesTotal);
    strStatus += "sample " + std::to_string(nShown) + "/" + std::to_string(m_nSamplesTotal) + " " +
                 Bar(static_cast<double>(m_nSamplesDone) / m_nSamplesTotal, 10);
  }
  if (m_activeWait) {
    const double dElapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_activeWait->m_tStart).count();
    const double dTotal = m_activeWait->m_wait.m_nSeconds;
    const double dLeft = std::max(0.0, dTotal - dElapsed);
    if (!strStatus.empty()) {
      strStatus += "  ";
    }
    strStatus += m_activeWait->m_wait.m_strReason + " " + Bar(dElapsed / dTotal, 16) + " " +
                 FormatFixed(std::min(dElapsed, dTotal), 1) + " s of " +
                 std::to_string(m_activeWait->m_wait.m_nSeconds) + " s, " + FormatFixed(dLeft, 1) + " s left";
  }
  if (static_cast<int>(strStatus.size()) > nWidth - 1) {
    strStatus.resize(static_cast<std::size_t>(std::max(0, nWidth - 1)));
  }
  return strStatus;
}

void CExchangeDisplay::ClearStatusLocked() {
  if (m_bStatusShown) {
    std::fputs("\r\033[K", m_options.m_pOut);
    m_bStatusShown = false;
  }
}

void CExchangeDisplay::DrawStatusLocked() {
  const std::string strStatus = StatusTextLocked(TerminalWidth(m_options.m_pOut));
  if (strStatus.empty()) {
    ClearStatusLocked();
    std::fflush(m_options.m_pOut);
    return;
  }
  std::fputs(("\r\033[K" + Colour(kColourWait, strStatus)).c_str(), m_options.m_pOut);
  std::fflush(m_options.m_pOut);
  m_bStatusShown = true;
}

void CExchangeDisplay::DrawLoop() {
  std::unique_lock lock(m_mutex);
  while (!m_bStopping) {
    m_wake.wait_for(lock, kRedrawInterval);
    if (m_bStopping) {
      break;
    }
    if (m_activeWait || m_nSamplesTotal > 1) {
      DrawStatusLocked();
    }
  }
}
