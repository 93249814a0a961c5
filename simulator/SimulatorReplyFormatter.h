// Turns the sampler's reply to one line ("OK:", "ERR:RANGE", a fixed error text) into the bytes
// that go on the line under the faults in force: numbering, padding, case, garbling, noise and
// the line end. Pure functions; any thread.
#pragma once

#include "simulator/CSimulatorFaults.h"

#include <cstdint>
#include <string>

// The reply text with the line's sequence number when replies are numbered: "OK:" + 17 gives
// "OK:17", a reply that does not end with ':' gets one first ("ERR:RANGE:17").
std::string NumberSamplerReply(const std::string& sReply, std::uint64_t nSequence);

// Every byte of the answer, line end included, in this order of faults: numbering, long answer,
// lower case, garble, noise, line end.
std::string FormatSamplerAnswer(const std::string& sReply, std::uint64_t nSequence, const CSimulatorFaults& faults);
