/*
 * Turns failures found in C++ into exceptions of trevora._errors, and C++ byte strings into Python
 * text. The MethodError functions gather their attributes in a dict and end in RaisePackageError,
 * which throws. The text functions differ in how they treat a byte that is not valid UTF-8.
 */
#include "python/src/PythonErrors.h"

namespace py = pybind11;

namespace trevora_python {

// The class is looked up by name at each call. If the import or the constructor fails, that Python
// error is thrown instead.
void RaisePackageError(const char* pszClass, const std::string& strMessage, const py::dict& attributes) {
  py::object errorClass = py::module_::import("trevora._errors").attr(pszClass);
  py::object error = errorClass(MessageText(strMessage), **attributes);
  // PyErr_SetObject takes references of its own, and error_already_set then picks up the error
  // just set, so this order must stay.
  PyErr_SetObject(errorClass.ptr(), error.ptr());
  throw py::error_already_set();
}

void RaiseMethodError(const CMethodFileError& error) {
  py::dict attributes;
  attributes["file"] = error.m_strFile.IsEmpty() ? py::object(py::none()) : py::object(PathText(error.m_strFile.Str()));
  attributes["line"] = error.m_nLine;
  attributes["column"] = error.m_nColumn;
  attributes["key"] = error.m_strKey.IsEmpty() ? py::object(py::none()) : py::object(py::str(error.m_strKey.Str()));
  attributes["reason"] = MessageText(error.m_strReason.Str());
  RaisePackageError("MethodError", error.Format().Str(), attributes);
}

void RaiseMethodValueError(const std::string& strKey, const std::string& strReason) {
  py::dict attributes;
  attributes["key"] = strKey;
  attributes["reason"] = strReason;
  RaisePackageError("MethodError", strKey + ": " + strReason, attributes);
}

namespace {

// Takes over the new reference a decoder returns. Null means that the decoder has already set a
// Python error.
py::str Steal(PyObject* pText) {
  if (pText == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(pText);
}

}  // namespace

py::str PathText(const std::string& strPath) {
  return Steal(PyUnicode_DecodeFSDefaultAndSize(strPath.data(), static_cast<Py_ssize_t>(strPath.size())));
}

py::str MessageText(const std::string& strText) {
  return Steal(PyUnicode_DecodeUTF8(strText.data(), static_cast<Py_ssize_t>(strText.size()), "backslashreplace"));
}

py::str LineText(const std::string& strBytes) {
  PyObject* pText = PyUnicode_DecodeLatin1(strBytes.data(), static_cast<Py_ssize_t>(strBytes.size()), nullptr);
  if (pText == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(pText);
}

}  // namespace trevora_python
