// The package's own exceptions (trevora._errors) raised from the native module, with the
// attributes a script reads (file, line, key; command, answer). Call with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "platform/methodrecord/CMethodFileError.h"

namespace trevora_python {

// Raises cls(message, **attributes) as the current Python exception and throws
// pybind11::error_already_set so that pybind11 hands it on unchanged.
[[noreturn]] void RaisePackageError(const char* pszClass, const std::string& strMessage,
                                    const pybind11::dict& attributes);

// MethodError from the method library's reason: the message "file:line:column: key: reason".
[[noreturn]] void RaiseMethodError(const CMethodFileError& error);
// MethodError for a value given in Python (no file): "key: reason".
[[noreturn]] void RaiseMethodValueError(const std::string& strKey, const std::string& strReason);

// Python text of the raw bytes of the line: every byte one character (Latin-1), so that no
// byte the sampler sends, however garbled, makes the text undecodable.
pybind11::str LineText(const std::string& strBytes);

// A path as os.fsdecode gives it (a byte of a name that is not UTF-8 as a surrogate), so that
// open() and the package's own calls take it back as the same file.
pybind11::str PathText(const std::string& strPath);
// Text for people that may name such a path: a byte that is not UTF-8 shown as \xNN.
pybind11::str MessageText(const std::string& strText);

}  // namespace trevora_python
