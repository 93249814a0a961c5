// A drawing of a method's four racks as SVG, for `trevora rack --svg`: every vial with its number
// and the sampler position it goes out as, so that a person can see where each vial goes. Pure
// function of its arguments; any thread.
#pragma once

#include <optional>
#include <string>

#include "host/HostMethods.h"

// An SVG document (UTF-8 XML). The vial given, if any, is marked.
std::string DrawRacksSvg(const CLoadedMethod& method, std::optional<int> markedVial);
