// The line that opens the exchange names the device the sampler is on and how the line is set:
// the path, what it is (the simulated sampler's pseudo-terminal, the /dev/serial/by-id name of a
// device or the device a by-id name stands for, another pseudo-terminal, a network address;
// raw TCP carries no line settings, the device server's count),
// where the name came from, and the line settings. Plain functions; any thread.
#pragma once

#include <string>

#include "platform/serialport/PortDiscovery.h"

struct CSamplerLocation;
struct CSamplerLine;

// What the device name is, in a few words after the name itself; empty when nothing more is
// known than the path. bSimulator: the name is the built-in simulated sampler's terminal.
std::string DescribeDevice(const std::string& strDevice, bool bSimulator,
                           const char* pszByIdFolder = kSerialByIdFolder);

// "sampler on /dev/ttyUSB0 (/dev/serial/by-id/usb-...), from --port: 9600 baud 8N1, time-out 4 s".
std::string SamplerHeaderLine(const CSamplerLocation& location, const CSamplerLine& line,
                              const char* pszByIdFolder = kSerialByIdFolder);
