// What a client sends to the simulated sampler's loopback TCP port: a CSimulatedSampler with its
// port, and a client that writes the input in chunks (taking the answers as they come), then
// says it sends no more and reads to the end. Whatever the bytes, every byte the client sent is
// in the transcript as received, in order; the lines listed are the lines sent (each cut at
// kMaxRecordedLineBytes); the transcript's sent bytes are what the client read; each line has
// one answer, one carriage return; and the sampler takes the line down once it has answered.
//
// Input: bytes 0-3 the seed of the chunk sizes, the rest what the client sends.

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzChunkDice.h"
#include "fuzz/FuzzPortLines.h"
#include "fuzz/FuzzTargets.h"
#include "simulator/CSimulatedSampler.h"
#include "simulator/SimulatorLineTypes.h"

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr char kEndOfLine = '\r';

int Connect(int nPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(nPort));
  FUZZ_CHECK(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
  FUZZ_CHECK(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
  return fd;
}

// Reads what is waiting into received; false at the end of the stream.
bool ReadWaiting(int fd, std::string& received) {
  char arBuffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, arBuffer, sizeof arBuffer, 0);
    if (n > 0) {
      received.append(arBuffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    FUZZ_CHECK(n == 0 || errno == EAGAIN);
    return n != 0;
  }
}

}  // namespace

int FuzzSimulatorClient(const uint8_t* pData, size_t nSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  std::uint8_t arHeader[kHeaderBytes] = {};
  std::memcpy(arHeader, pData, std::min(nSize, kHeaderBytes));
  const std::uint32_t nSeed = ChunkSeed(arHeader + 0);
  const std::string_view sent = input.substr(std::min(nSize, kHeaderBytes));

  CSimulatorOptions options;
  options.m_nTcpPort = 0;
  CSimulatedSampler sampler(options);
  std::string strError;
  FUZZ_CHECK(sampler.Start(&strError));
  const int fd = Connect(sampler.GetTcpPort());

  std::string received;
  CChunkDice dice(nSeed);
  bool bOpen = true;
  for (std::size_t nAt = 0; nAt < sent.size() && bOpen;) {
    const std::uint32_t nRoll = dice.Next();
    const std::size_t nChunk = std::min<std::size_t>((nRoll & 0xF00U) == 0 ? 1 + (nRoll >> 12) % 2048
                                                                           : 1 + (nRoll >> 12) % 64,
                                                     sent.size() - nAt);
    const ssize_t n = ::send(fd, sent.data() + nAt, nChunk, MSG_NOSIGNAL);
    if (n > 0) {
      nAt += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry{fd, POLLIN | POLLOUT, 0};
      ::poll(&entry, 1, 10);
    } else {
      FUZZ_CHECK(n < 0 && errno == EINTR);
    }
    bOpen = ReadWaiting(fd, received);
  }
  // The sampler answers every line sent, then ends the connection.
  FUZZ_CHECK(bOpen);
  FUZZ_CHECK(::shutdown(fd, SHUT_WR) == 0);
  while (ReadWaiting(fd, received)) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 100);
  }
  ::close(fd);
  sampler.Stop();

  std::string strRx;
  std::string strTx;
  for (const CTranscriptEntry& entry : sampler.GetTranscript()) {
    FUZZ_CHECK(entry.m_sDirection == "rx" || entry.m_sDirection == "tx");
    (entry.m_sDirection == "rx" ? strRx : strTx) += entry.m_sText;
  }
  FUZZ_CHECK(strRx == sent);
  FUZZ_CHECK(strTx == received);
  const std::vector<std::string> vecLines = LinesOfBytes(sent, kEndOfLine, kMaxRecordedLineBytes, true);
  FUZZ_CHECK(sampler.GetReceivedLines() == vecLines);
  FUZZ_CHECK(static_cast<std::size_t>(std::count(received.begin(), received.end(), kEndOfLine)) == vecLines.size());
  return 0;
}
