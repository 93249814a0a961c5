// What the user can do about a port that did not open, for the host's messages; never installed.
#pragma once

#include <string>

// Where to find the port to name, the close of most port hints.
inline constexpr const char* kListHint =
    "`trevora ports` lists the serial ports of this machine, `trevora config --port DEVICE` sets the one to use";

// The most likely cause first, from the port's failure text and the device it named.
std::string OpenFailureHint(const std::string& strFailure, const std::string& strDevice);
