// The native half of the trevora package; the package's __init__.py is its face to scripts.

#include "python/src/Bindings.h"

PYBIND11_MODULE(_trevora, module) {
  module.doc() = "Native part of the trevora package: the sampler session, the simulated sampler, method files, racks, serial ports.";
  trevora_python::BindSimulator(module);
  trevora_python::BindMethod(module);
  trevora_python::BindPorts(module);
  trevora_python::BindRacks(module);
  trevora_python::BindSampler(module);
}
