// The port's line reader fed in pieces: a thread writes the input to the master side of a fresh
// pseudo-terminal in chunks of sizes (and with pauses) drawn from the input's first bytes, while
// CSerialComms reads lines (WaitForIncomingString) and, in the mixed mode, single characters
// (ReadChar) with a short time-out. Whatever arrives, no line is longer than kMaxLineLength or
// holds its end-of-data character, what is buffered stays bounded, and what comes out is what
// went in, less only what the port promises to drop (the rest of an over-long line).
//
// Input: byte 0 the mode (bit 0: mixed), bytes 1-4 the seed of the chunk sizes, the rest the
// bytes on the line.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzChunkDice.h"
#include "fuzz/FuzzPortLines.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/FuzzTargets.h"
#include "platform/serialport/CSerialComms.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "Fuzz\\LineReader";
constexpr char kEndOfData = '\r';
constexpr DWORD kReadTimeoutMs = 1;
constexpr std::size_t kHeaderBytes = 5;
constexpr int kMostPauses = 8;
constexpr auto kPause = std::chrono::microseconds(200);
// How long the reader waits, after the last byte was written, for lines still on their way
// through the pty before it counts them as lost.
constexpr auto kSettle = std::chrono::milliseconds(500);
// Characters one ReadChar/WaitForIncomingString may leave buffered: a line and one read.
constexpr int kMostBuffered = 2 * CSerialComms::kMaxLineLength;

// A raw pty pair of its own for one run; the slave stays open here too, so that the master
// never sees a hang-up while the port opens and closes.
struct CFuzzPty {
  int fdMaster = -1;
  int fdSlave = -1;
  std::string strSlave;

  CFuzzPty() {
    fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    FUZZ_CHECK(fdMaster >= 0);
    FUZZ_CHECK(::grantpt(fdMaster) == 0 && ::unlockpt(fdMaster) == 0);
    FUZZ_CHECK(::fcntl(fdMaster, F_SETFL, ::fcntl(fdMaster, F_GETFL) | O_NONBLOCK) == 0);
    char szName[128];
    FUZZ_CHECK(::ptsname_r(fdMaster, szName, sizeof szName) == 0);
    strSlave = szName;
    fdSlave = ::open(szName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    FUZZ_CHECK(fdSlave >= 0);
    termios settings{};
    FUZZ_CHECK(::tcgetattr(fdSlave, &settings) == 0);
    ::cfmakeraw(&settings);
    FUZZ_CHECK(::tcsetattr(fdSlave, TCSANOW, &settings) == 0);
  }
  ~CFuzzPty() {
    ::close(fdSlave);
    ::close(fdMaster);
  }
  CFuzzPty(const CFuzzPty&) = delete;
  CFuzzPty& operator=(const CFuzzPty&) = delete;
};

void WriteInChunks(int fdMaster, std::string_view data, std::uint32_t nSeed, const std::atomic<bool>& bStop) {
  CChunkDice dice(nSeed);
  int nPauses = 0;
  std::size_t nAt = 0;
  while (nAt < data.size() && !bStop.load()) {
    const std::uint32_t nRoll = dice.Next();
    // Mostly small pieces, now and then a large one.
    std::size_t nChunk = (nRoll & 0xF00U) == 0 ? 1 + (nRoll >> 12) % 2048 : 1 + (nRoll >> 12) % 64;
    nChunk = std::min(nChunk, data.size() - nAt);
    const ssize_t n = ::write(fdMaster, data.data() + nAt, nChunk);
    if (n > 0) {
      nAt += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry{fdMaster, POLLOUT, 0};
      ::poll(&entry, 1, 10);
      continue;
    } else if (n < 0 && errno != EINTR) {
      return;
    }
    if ((nRoll & 0xFU) == 0 && nPauses < kMostPauses) {
      ++nPauses;
      std::this_thread::sleep_for(kPause);
    }
  }
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  std::size_t nAt = 0;
  for (const char ch : part) {
    nAt = whole.find(ch, nAt);
    if (nAt == std::string_view::npos) {
      return false;
    }
    ++nAt;
  }
  return true;
}

const std::string& RegistryPath() {
  static const std::string s_strPath = CFuzzScratchFolder::UseRegistryFile("line-reader-registry.toml");
  return s_strPath;
}

}  // namespace

int FuzzLineReader(const uint8_t* pData, size_t nSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  std::uint8_t arHeader[kHeaderBytes] = {};
  std::memcpy(arHeader, pData, std::min(nSize, kHeaderBytes));
  const bool bMixed = (arHeader[0] & 1U) != 0;
  const std::uint32_t nSeed = ChunkSeed(arHeader + 1);
  const std::string_view data = input.substr(std::min(nSize, kHeaderBytes));

  CFuzzPty pty;
  {
    std::ofstream file(RegistryPath(), std::ios::trunc);
    file << "[Fuzz.LineReader]\nPort = \"" << pty.strSlave << "\"\n";
  }
  CSerialComms port(kKey, 0);
  port.SetEndOfDataChar(kEndOfData);
  port.SetTimeout(kReadTimeoutMs);
  FUZZ_CHECK(port.OpenSerialPort());

  std::atomic<bool> bStop{false};
  std::atomic<bool> bWritten{false};
  std::thread writer([&] {
    WriteInChunks(pty.fdMaster, data, nSeed, bStop);
    bWritten.store(true);
  });

  std::string strOpenEnd;
  const std::vector<std::string> vecExpected =
      LinesOfBytes(data, kEndOfData, CSerialComms::kMaxLineLength, false, &strOpenEnd);
  std::vector<std::string> vecLines;
  std::string strConsumed;  // mixed mode: everything taken, in order
  CChunkDice dice(nSeed ^ 0x5A5A5A5AU);
  Clock::time_point writtenAt{};
  while (true) {
    if (bMixed && (dice.Next() & 3U) == 0) {
      const char ch = port.ReadChar();
      if (ch != 0) {
        strConsumed += ch;
      }
    } else {
      const CString strLine = port.WaitForIncomingString();
      CheckPortLine(strLine, kEndOfData);
      if (!strLine.IsEmpty()) {
        vecLines.push_back(strLine.Str());
        strConsumed += strLine.Str();
        strConsumed += kEndOfData;
      } else if (bWritten.load()) {
        if (writtenAt == Clock::time_point{}) {
          writtenAt = Clock::now();
        }
        // Done once all has come; a line still missing gets time to make its way through.
        if (bMixed || vecLines.size() >= vecExpected.size() || Clock::now() - writtenAt > kSettle) {
          break;
        }
      }
    }
    FUZZ_CHECK(port.GetBufferedCount() <= kMostBuffered);
  }
  bStop.store(true);
  writer.join();

  if (bMixed) {
    FUZZ_CHECK(IsSubsequence(strConsumed, data));
  } else {
    FUZZ_CHECK(vecLines == vecExpected);
    // Left in the port: empty lines not yet taken (an empty line reads as a time-out, so the
    // loop may stop before them), then what has come of the open end.
    std::string strRest;
    while (port.GetBufferedCount() > 0) {
      strRest += port.ReadChar();
    }
    strRest.erase(0, strRest.find_first_not_of(kEndOfData) == std::string::npos
                         ? strRest.size()
                         : strRest.find_first_not_of(kEndOfData));
    FUZZ_CHECK(strRest.size() <= strOpenEnd.size() && strOpenEnd.compare(0, strRest.size(), strRest) == 0);
  }
  FUZZ_CHECK(port.CloseSerialPort());
  return 0;
}
