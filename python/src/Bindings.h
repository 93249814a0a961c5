// The parts of the native module _trevora, each adding its classes and functions to the module
// object at import. Called once, by the module's init function, with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

namespace trevora_python {

void BindSimulator(pybind11::module_& module);  // Simulator, SimulatorState, TranscriptEntry
void BindMethod(pybind11::module_& module);     // method files: _load_method, _save_method, _check_method
void BindPorts(pybind11::module_& module);      // ports(), PortInfo
void BindRacks(pybind11::module_& module);      // _rack_layout, _locate_vial
void BindSampler(pybind11::module_& module);    // _Session: the host session on its call thread

}  // namespace trevora_python
