// The simulated sampler's faults as Python sees them: a mapping of names (trevora-sim's option
// names, "-" written "_") to values, read into and written out of a CSimulatorFaults. Plain
// functions; call with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include "simulator/CSimulatorFaults.h"

namespace trevora_python {

// Every fault not named keeps its healthy default. ValueError or TypeError naming the fault
// for an unknown name, a value of the wrong type, or a value out of range.
CSimulatorFaults FaultsFromMapping(const pybind11::handle& mapping);
// Every fault with its value.
pybind11::dict FaultsToDict(const CSimulatorFaults& faults);

}  // namespace trevora_python
