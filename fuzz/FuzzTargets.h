// The fuzz targets, as plain functions of one input: libFuzzer drives them in the fuzz build
// (LibFuzzerEntry.cpp), and the test suite replays the seed corpora through them
// (tests/fuzz/). Each returns 0, and aborts with a message on stderr when the code under test
// breaks a rule it promises. One call at a time per process; each keeps its scratch state to
// itself.
#pragma once

#include <cstddef>
#include <cstdint>

// The method file reader (ParseMethodText), with a write-and-read-again of what it accepts.
int FuzzMethodFile(const uint8_t* pData, size_t nSize);
// The registry reader and writer (CSettingsRegistry) on a file holding the input.
int FuzzRegistryFile(const uint8_t* pData, size_t nSize);
// The port's line reader (CSerialComms on a pseudo-terminal), the input arriving in chunks.
int FuzzLineReader(const uint8_t* pData, size_t nSize);
// The simulated sampler's command parser and its state, line by line.
int FuzzSamplerCommand(const uint8_t* pData, size_t nSize);
// What a network device server sends over RFC 2217 or raw TCP (CSerialComms on an rfc2217://
// or tcp:// port, and the Telnet decoder), from a server on a loopback socket.
int FuzzTelnetStream(const uint8_t* pData, size_t nSize);
// What a client sends to the simulated sampler's TCP port.
int FuzzSimulatorClient(const uint8_t* pData, size_t nSize);
// The sample list file of a run (CSampleListReader and ParseSequenceText).
int FuzzSampleList(const uint8_t* pData, size_t nSize);
// trevora-sila's server name file, and a name a client gives (CServerIdentity).
int FuzzServerName(const uint8_t* pData, size_t nSize);
