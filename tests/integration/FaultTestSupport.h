// What every fault test of the link measures about one call into the module: how it ended (an
// answer, the communications exception, a port fault, or anything else), how long it took, how
// much CPU the process and the calling thread used meanwhile, and which of the simulator's
// numbered lines a reply answers. Used on the test's main thread only.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "autosampler/CTrevoraAutoSampler.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/serialport/CSerialPortException.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "simulator/CSimulatedSampler.h"
#include "support/SamplerOnPty.h"

enum class EOutcome {
  Returned,                 // the call returned normally
  CommunicationsException,  // CCommunicationsException*, after four silent waits
  PortException,            // CUserException* of the port library: the device vanished
  OtherException,           // anything else: never allowed
};

inline const char* OutcomeName(EOutcome e) {
  switch (e) {
    case EOutcome::Returned:
      return "returned";
    case EOutcome::CommunicationsException:
      return "CCommunicationsException";
    case EOutcome::PortException:
      return "CSerialPortException";
    case EOutcome::OtherException:
      return "another exception";
  }
  return "?";
}

// CPU time of the whole process (the module and the simulator's line thread) and of the
// calling thread alone, against the wall clock.
class CCpuMeter {
 public:
  CCpuMeter()
      : m_startWall(std::chrono::steady_clock::now()),
        m_startSelf(Cpu(RUSAGE_SELF)),
        m_startThread(Cpu(RUSAGE_THREAD)) {}

  double WallMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_startWall).count();
  }
  double ProcessCpuMs() const { return Cpu(RUSAGE_SELF) - m_startSelf; }
  double ThreadCpuMs() const { return Cpu(RUSAGE_THREAD) - m_startThread; }

 private:
  static double Cpu(int nWho) {
    rusage usage{};
    ::getrusage(nWho, &usage);
    auto Ms = [](const timeval& tv) {
      return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
    };
    return Ms(usage.ru_utime) + Ms(usage.ru_stime);
  }

  std::chrono::steady_clock::time_point m_startWall;
  double m_startSelf;
  double m_startThread;
};

struct CCallResult {
  EOutcome eOutcome = EOutcome::Returned;
  int nResult = 0;
  std::string strReply;      // what the reply held afterwards
  std::string strException;  // the exception's text
  double dWallMs = 0.0;
  double dProcessCpuMs = 0.0;
  double dThreadCpuMs = 0.0;
};

// Runs the call, deletes any exception it raises and says which kind it was.
template <typename Call>
CCallResult Measure(Call call) {
  CCallResult result;
  const CCpuMeter meter;
  try {
    result.nResult = call();
  } catch (CCommunicationsException* pException) {
    result.eOutcome = EOutcome::CommunicationsException;
    result.strException = pException->GetText().Str();
    pException->Delete();
  } catch (CUserException* pException) {
    result.eOutcome =
        pException->IsKindOf(RUNTIME_CLASS(CSerialPortException)) ? EOutcome::PortException : EOutcome::OtherException;
    if (pException->IsKindOf(RUNTIME_CLASS(CSerialPortException))) {
      result.strException = static_cast<CSerialPortException*>(pException)->GetReason().Str();
    }
    pException->Delete();
  } catch (CException* pException) {
    result.eOutcome = EOutcome::OtherException;
    pException->Delete();
  } catch (const std::exception& error) {
    result.eOutcome = EOutcome::OtherException;
    result.strException = error.what();
  } catch (...) {
    result.eOutcome = EOutcome::OtherException;
  }
  result.dWallMs = meter.WallMs();
  result.dProcessCpuMs = meter.ProcessCpuMs();
  result.dThreadCpuMs = meter.ThreadCpuMs();
  return result;
}

// A time-out of the port, and the margin that scheduling on a loaded machine (sanitizers, ctest
// -j) may add to a call on top of its waits.
inline constexpr double kCallMarginMs = 1000.0;
// Attempts of one exchange.
inline constexpr int kExchangeAttempts = 4;

// The longest a call may take: nExchanges exchanges of four waits each, plus fixed waits.
inline double CallBoundMs(int nExchanges, DWORD dwTimeoutMs, double dFixedWaitsMs = 0.0) {
  return nExchanges * kExchangeAttempts * static_cast<double>(dwTimeoutMs) + dFixedWaitsMs + kCallMarginMs;
}

// Nothing spins while it waits: the CPU the waiting thread (and, on a quiet line, the whole
// process) used stays a small part of the wall time. The fixed allowance covers the work of
// a call that hardly waits at all.
inline void ExpectNoSpinning(const CCallResult& result, bool bQuietLine) {
  const double dAllowedMs = 0.10 * result.dWallMs + 20.0;
  EXPECT_LT(result.dThreadCpuMs, dAllowedMs)
      << "the calling thread used " << result.dThreadCpuMs << " ms of CPU in " << result.dWallMs << " ms";
  if (bQuietLine) {
    EXPECT_LT(result.dProcessCpuMs, dAllowedMs)
        << "the process used " << result.dProcessCpuMs << " ms of CPU in " << result.dWallMs << " ms";
  }
}

// The simulator's number in a reply ("OK:17", "ERR:BUSY:17", "ok:17", "OK:17XXX..."), read
// after the last ':' with line noise (NUL, bit 7) taken off; none when there is no number.
inline std::optional<std::uint64_t> ReplySequence(const std::string& strReply) {
  std::string strClean;
  for (char ch : strReply) {
    if (ch != '\0') {
      strClean += static_cast<char>(static_cast<unsigned char>(ch) & 0x7Fu);
    }
  }
  const size_t nColon = strClean.rfind(':');
  if (nColon == std::string::npos || nColon + 1 >= strClean.size() || strClean[nColon + 1] < '0' ||
      strClean[nColon + 1] > '9') {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (size_t i = nColon + 1; i < strClean.size() && strClean[i] >= '0' && strClean[i] <= '9'; ++i) {
    n = n * 10 + static_cast<std::uint64_t>(strClean[i] - '0');
  }
  return n;
}

// The reply answers a line that this very command sent: its number is one of the lines the
// exchange wrote (after nLinesBefore), and that line is the command.
inline void ExpectAnswersItsOwnCommand(const std::string& strReply, const std::vector<std::string>& received,
                                       size_t nLinesBefore, const std::string& strCommand) {
  const std::optional<std::uint64_t> nSequence = ReplySequence(strReply);
  ASSERT_TRUE(nSequence.has_value()) << "no sequence number in the reply \"" << strReply << "\"";
  ASSERT_GT(*nSequence, nLinesBefore) << "\"" << strReply << "\" answers a line sent before this command";
  ASSERT_LE(*nSequence, received.size()) << "\"" << strReply << "\" answers a line that was never sent";
  EXPECT_EQ(received[*nSequence - 1], strCommand) << "\"" << strReply << "\" answers another command";
}

// The user was shown the communications-fault message exactly nCount times.
inline void ExpectFaultMessages(CSamplerOnPty& sim, size_t nCount) {
  const std::vector<CShownMessage> messages = sim.Messages();
  ASSERT_EQ(messages.size(), nCount);
  for (const CShownMessage& message : messages) {
    EXPECT_EQ(message.strText, kCommsFaultMessage);
    EXPECT_EQ(message.nFlags, kCommsFaultMessageFlags);
  }
}

// The command line as the simulator records it: without its carriage return.
inline std::string Received(const std::string& strLine) { return strLine.substr(0, strLine.find('\r')); }
