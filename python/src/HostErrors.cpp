/*
 * Turns a caught CHostError into a Python exception by choosing a class name from its kind and
 * passing it, with the message and a hint attribute, to RaisePackageError.
 */
#include "python/src/HostErrors.h"

#include "python/src/PythonErrors.h"

namespace py = pybind11;

namespace trevora_python {

void RaiseHostError(const CHostError& error) {
  const char* pszClass = "Error";
  switch (error.GetKind()) {
    case EHostError::Method:
      pszClass = "MethodError";
      break;
    case EHostError::Usage:
      pszClass = "UsageError";
      break;
    case EHostError::Communications:
      pszClass = "CommunicationsError";
      break;
    case EHostError::Port:
      pszClass = "PortError";
      break;
    case EHostError::Refused:
      pszClass = "RefusedError";
      break;
    // Output has no class of its own and keeps the "Error" set above.
    case EHostError::Output:
      break;
  }
  py::dict attributes;
  attributes["hint"] = error.GetHint().empty() ? py::object(py::none()) : py::object(LineText(error.GetHint()));
  RaisePackageError(pszClass, error.what(), attributes);
}

}  // namespace trevora_python
