// trevora-sim: the simulated TX-500 on a pseudo-terminal (and a loopback TCP port on request),
// for the shell and for tests that run the module in another process. Prints the slave's path
// as its first line of output (and the TCP port as its second), serves until SIGINT or SIGTERM,
// and exits 0 (1 when the transcript file could not be written to the end); a bad option, a
// pty or port that cannot be opened, or a standard output that cannot be written exits 2.

#include "simulator/CSimulatedSampler.h"
#include "simulator/SimulatorTextEscapes.h"
#include "cli/CommandLineValues.h"
#include "cli/StandardStreams.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
constexpr int kExitBadUse = 2;
// Served to the end, but the transcript file lacks what came after a failed write.
constexpr int kExitTranscriptCut = 1;

const char* const s_pszFooter = R"(Answers: "OK:" and a carriage return for every command it accepts;
"ERR:UNKNOWN" (not a command), "ERR:SYNTAX" (bad number), "ERR:RANGE" (number out of range),
"ERR:NOTRAY" ("POS=" before any "TRAY="), "ERR:LONG" (line over 256 bytes) for the rest;
"NO:" for a line that --refuse names.
Commands: TRAY=n (21, 24, 40, 60, 90), POS=n (0 <= n < 4 * tray), DOWN=n, STD=n (1 to 10),
RINSE, UP, PUMP OFF, HOME, SET AUX=1, RES AUX=1; each line ends with a carriage return.
TEXT arguments take the escapes \r \n \t \0 \\ and \xHH.
The slave's path is the first line of output, and with --tcp the port number the second; the
program runs until SIGINT or SIGTERM.
Exit status: 0 after a signal, 1 after a signal when the transcript file could not be written to
the end (it keeps its entries up to the failed write, whole), 2 for a bad option, a pty, port or
transcript file that cannot be opened, or a standard output that cannot be written.)";

// CLI11 validators return an empty string for a good value, else what is wrong with it.
std::string CheckEscapes(const std::string& sText) {
  std::string sBytes;
  std::string sError;
  return DecodeTextEscapes(sText, &sBytes, &sError) ? std::string() : sError;
}

std::string CheckNotEmpty(const std::string& sText) {
  return sText.empty() ? "COMMAND must not be empty: every line starts with an empty text" : std::string();
}

bool ParseChunks(const std::string& sText, int* pSize, int* pGapMs) {
  const std::size_t nColon = sText.find(':');
  if (nColon == std::string::npos || nColon == 0 || nColon + 1 == sText.size()) return false;
  auto readNumber = [](const std::string& sPart, int* pValue) {
    if (sPart.empty() || sPart.size() > 9 || sPart.find_first_not_of("0123456789") != std::string::npos) return false;
    *pValue = std::stoi(sPart);
    return true;
  };
  return readNumber(sText.substr(0, nColon), pSize) && readNumber(sText.substr(nColon + 1), pGapMs) && *pSize > 0;
}

std::string CheckChunks(const std::string& sText) {
  int nSize = 0;
  int nGap = 0;
  return ParseChunks(sText, &nSize, &nGap)
             ? std::string()
             : "expected SIZE:GAPMS with SIZE at least 1 and both whole numbers, e.g. 2:50";
}

std::string Decoded(const std::string& sText) {
  std::string sBytes;
  std::string sError;
  DecodeTextEscapes(sText, &sBytes, &sError);
  return sBytes;
}
}  // namespace

int main(int argc, char** argv) {
  // Before the pty is opened: a closed standard output must not become its master, which would
  // hand the path line to the host as bytes from the sampler.
  ReserveStandardStreams();
  // A reader that has gone (of standard output, of a transcript FIFO) fails the write with EPIPE,
  // which is said, instead of ending the sampler in the middle of a test.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app(
      "trevora-sim: the simulated Talvane TX-500 autosampler on a pseudo-terminal (and, with --tcp, on a "
      "loopback TCP port).\n"
      "Every option below but --tcp, --transcript, --help and --version is a fault of the line; without "
      "any it behaves as a healthy sampler.",
      "trevora-sim");
  app.footer(s_pszFooter);

  CSimulatorFaults faults;
  std::string sStale;
  std::string sErrorReply;
  std::string sChunks;
  std::string sLineEnd = "cr";
  std::string sTranscript;
  // The help shows each argument's meaning (N, MS, BAUD) rather than the validator's range.
  // Decimal whatever the leading zeros: "--tcp 010" is port 10, not 8.
  const CLI::Validator nonNegative = DecimalNumber(0, INT_MAX, "from 0 to " + std::to_string(INT_MAX));
  const CLI::Validator atLeastOne = DecimalNumber(1, INT_MAX, "from 1 to " + std::to_string(INT_MAX));
  const CLI::Validator baudRange = DecimalNumber(10, kMaxPaceBaud, "from 10 to " + std::to_string(kMaxPaceBaud));

  app.add_flag("--silent", faults.m_bSilent, "never answer, never echo, act on nothing");
  app.add_option("--answer-nth", faults.m_nAnswerNth,
                 "answer only the N-th send of the same line in a row (the count starts again after an "
                 "answer or a different line); 0 or 1 answers every send")
      ->transform(nonNegative)
      ->type_name("N");
  app.add_option("--delay", faults.m_nDelayMs, "send each answer MS milliseconds after its line arrived")
      ->transform(nonNegative)
      ->type_name("MS");
  app.add_flag("--garble", faults.m_bGarble, "replace the second byte of each answer with '#' (\"O#:\")");
  app.add_flag("--lower", faults.m_bLowerCase, "answer in lower case (\"ok:\")");
  app.add_option("--stale", sStale,
                 "send TEXT after every answer (after --stale-delay ms), so that it waits on the line "
                 "before the next command")
      ->check(CheckEscapes)
      ->type_name("TEXT");
  app.add_option("--stale-delay", faults.m_nStaleDelayMs,
                 "quiet time between an answer and the stale text, default 20 ms")
      ->transform(nonNegative)
      ->type_name("MS");
  app.add_flag("--babble", faults.m_bBabble,
               "never fall silent: send \"BABBLE\" byte by byte, without end, one byte every "
               "--babble-interval ms, between the answers");
  app.add_option("--babble-interval", faults.m_nBabbleIntervalMs, "milliseconds between babble bytes, default 1")
      ->transform(atLeastOne)
      ->type_name("MS");
  app.add_option("--long-answer", faults.m_nLongAnswer,
                 "pad each answer with 'X' to N bytes before its line end (\"OK:XXX...\")")
      ->transform(nonNegative)
      ->type_name("N");
  app.add_option("--hangup-after", faults.m_nHangUpAfter,
                 "hang up (close the master) once the N-th command has been answered and its answer read")
      ->transform(nonNegative)
      ->type_name("N");
  app.add_option("--hangup-mid", faults.m_nHangUpMidAnswer, "hang up halfway through the answer to the N-th command")
      ->transform(nonNegative)
      ->type_name("N");
  app.add_option("--pace", faults.m_nPaceBaud,
                 "send every byte at the rate of a line at BAUD, 10 bits a byte (9600: 1.04 ms a byte)")
      ->transform(baudRange)
      ->type_name("BAUD");
  app.add_option("--chunks", sChunks, "send each answer in chunks of SIZE bytes with GAPMS ms between (SIZE:GAPMS)")
      ->check(CheckChunks)
      ->type_name("SIZE:GAPMS");
  app.add_option("--line-end", sLineEnd, "end answers with cr (the sampler's own), crlf or lf")
      ->check(CLI::Validator(CLI::IsMember({"cr", "crlf", "lf"})).description(""))
      ->type_name("cr|crlf|lf");
  app.add_flag("--echo", faults.m_bEcho, "send each line back as received before answering it");
  app.add_flag("--number-replies", faults.m_bNumberReplies,
               "carry the line's sequence number in the reply: \"OK:17\", \"ERR:RANGE:17\"");
  app.add_option("--error-reply", sErrorReply, "answer every line with TEXT and act on none")
      ->check(CheckEscapes)
      ->type_name("TEXT");
  app.add_option("--refuse", faults.m_sRefusePrefix,
                 "answer \"NO:\" to every line that starts with COMMAND (e.g. \"POS=\", \"SET AUX\") and act on "
                 "none of them; other lines are answered as usual")
      ->check(CheckNotEmpty)
      ->type_name("COMMAND");
  app.add_flag("--noise", faults.m_bNoise, "send each answer as a NUL byte, then its bytes with the high bit set");
  int nTcpPort = -1;
  app.add_option("--tcp", nTcpPort,
                 "also serve the sampler on 127.0.0.1 at TCP port PORT, one client at a time (0: any free "
                 "port); the port is printed on the line after the pty's path")
      ->transform(DecimalNumber(0, 65535, "a TCP port, from 0 (any free port) to 65535"))
      ->type_name("PORT");
  app.add_option("--transcript", sTranscript,
                 "write every line received and sent to FILE, one JSON object a line: "
                 "{\"t_ms\":12.345,\"dir\":\"rx\",\"text\":\"TRAY=60\\r\"}")
      ->check(NotEmpty("the transcript file's name"))
      ->type_name("FILE");

  app.set_version_flag("--version", "trevora-sim " TREVORA_VERSION);

  try {
    std::vector<std::string> vecArguments = ArgumentsToParse(app, argc, argv);
    app.parse(vecArguments);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {  // --help, --version
      app.exit(error);
      return FlushStandardOutput("trevora-sim") ? 0 : kExitBadUse;
    }
    std::fprintf(stderr, "trevora-sim: ");
    app.exit(error);
    return kExitBadUse;
  }

  faults.m_sStaleText = Decoded(sStale);
  faults.m_sErrorReply = Decoded(sErrorReply);
  if (!sChunks.empty()) ParseChunks(sChunks, &faults.m_nChunkSize, &faults.m_nChunkGapMs);
  ParseLineEnd(sLineEnd, &faults.m_eLineEnd);

  // Blocked before the line thread starts, so that it inherits the mask and the signals reach
  // the signalfd below instead of killing the process halfway through a write.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
    std::fprintf(stderr, "trevora-sim: cannot block SIGINT and SIGTERM\n");
    return kExitBadUse;
  }
  const int nSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (nSignalFd < 0) {
    std::fprintf(stderr, "trevora-sim: signalfd failed: %s\n", std::strerror(errno));
    return kExitBadUse;
  }

  CSimulatorOptions options;
  options.m_Faults = faults;
  options.m_sTranscriptPath = sTranscript;
  options.m_nTcpPort = nTcpPort;
  // Nothing in this program reads the transcript back: kept in memory it would grow with every
  // line for as long as the program serves.
  options.m_bKeepTranscript = false;
  CSimulatedSampler sampler(options);
  std::string sError;
  if (!sampler.Start(&sError)) {
    std::fprintf(stderr, "trevora-sim: %s\n", sError.c_str());
    return kExitBadUse;
  }
  std::printf("%s\n", sampler.GetDevicePath().c_str());
  if (nTcpPort >= 0) std::printf("%d\n", sampler.GetTcpPort());
  if (!FlushStandardOutput("trevora-sim")) {
    // Whoever started it cannot learn where the sampler is: nothing to serve.
    sampler.Stop();
    return kExitBadUse;
  }

  signalfd_siginfo info{};
  for (;;) {
    const ssize_t nRead = ::read(nSignalFd, &info, sizeof info);
    if (nRead == static_cast<ssize_t>(sizeof info)) break;
    if (nRead < 0 && errno != EINTR) {
      std::fprintf(stderr, "trevora-sim: reading the signalfd failed: %s\n", std::strerror(errno));
      break;
    }
  }
  sampler.Stop();
  ::close(nSignalFd);
  const std::string sFileError = sampler.GetTranscriptFileError();
  if (sFileError.empty()) return 0;
  std::fprintf(stderr, "trevora-sim: %s\n", sFileError.c_str());
  return kExitTranscriptCut;
}
