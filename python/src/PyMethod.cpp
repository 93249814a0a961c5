// Method files for trevora.Method: a name is completed to a file as the module completes it
// (".tx500", in the methods folder unless it holds a "/"), read and written with the method
// library. Fields travel as a dict; the Python class keeps them. GIL held throughout: a method
// file is a dozen lines.

#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "host/HostMethods.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/methodrecord/MethodFile.h"
#include "python/src/Bindings.h"
#include "python/src/PythonErrors.h"

namespace py = pybind11;

namespace trevora_python {
namespace {

// The refusal text in RecordFromFields spells out types 0 to 4 by hand, so a change here needs one
// there too.
constexpr int kHighestRackType = 4;

// Reads one required integer field. bFlag only lets True and False in as 1 and 0; it does not
// limit a plain integer, so a flag given as 2 comes back as 2. The checks rely on
// RaiseMethodValueError not returning.
int ReadInteger(const py::dict& fields, const char* pszKey, bool bFlag) {
  if (!fields.contains(pszKey)) {
    RaiseMethodValueError(pszKey, "missing");
  }
  const py::handle value = fields[pszKey];
  // Must come before the integer test: Python's bool is a subclass of int, so True would pass
  // there as 1 even for a field such as rinse_time.
  if (py::isinstance<py::bool_>(value)) {
    if (!bFlag) RaiseMethodValueError(pszKey, "expected an integer, found True or False");
    return value.cast<bool>() ? 1 : 0;
  }
  if (!py::isinstance<py::int_>(value)) {
    RaiseMethodValueError(pszKey, std::string("expected ") + (bFlag ? "an integer or True/False" : "an integer") +
                                      ", found " + py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  const py::int_ number = py::reinterpret_borrow<py::int_>(value);
  // Compared as Python integers, which have no upper bound, so 2147483648 is refused here with its
  // value in the message and the cast below only sees what fits an int.
  if (number < py::int_(std::numeric_limits<int>::min()) || number > py::int_(std::numeric_limits<int>::max())) {
    RaiseMethodValueError(pszKey, py::repr(number).cast<std::string>() + " is outside -2147483648 to 2147483647");
  }
  return number.cast<int>();
}

// Builds the record that a save writes, stopping at the first field that is missing or wrong. Keys
// it does not know are ignored, not refused. BindMethod also uses it alone as a check.
CTalvaneTX500Method RecordFromFields(const py::dict& fields) {
  CTalvaneTX500Method record;
  if (!fields.contains("rack_types")) RaiseMethodValueError("rack_types", "missing");
  const py::handle types = fields["rack_types"];
  // A str is a sequence too: "1234" has length four and would pass the count below, so text is
  // turned away first.
  if (!py::isinstance<py::sequence>(types) || py::isinstance<py::str>(types)) {
    RaiseMethodValueError("rack_types", "expected four rack types, one for each of racks 1 to 4");
  }
  const py::sequence sequence = py::reinterpret_borrow<py::sequence>(types);
  if (py::len(sequence) != CTalvaneTX500Method::kRackCount) {
    RaiseMethodValueError("rack_types", "expected four rack types, one for each of racks 1 to 4; got " +
                                            std::to_string(py::len(sequence)));
  }
  for (int r = 0; r < CTalvaneTX500Method::kRackCount; ++r) {
    const py::handle type = sequence[static_cast<std::size_t>(r)];
    // True is refused although it would count as 1. The message numbers racks from 1, so a bad
    // entry at index 2 is reported as rack 3.
    if (!py::isinstance<py::int_>(type) || py::isinstance<py::bool_>(type) || type.cast<long long>() < 0 ||
        type.cast<long long>() > kHighestRackType) {
      RaiseMethodValueError("rack_types", "rack " + std::to_string(r + 1) + ": " + py::repr(type).cast<std::string>() +
                                              " is not a rack type; a rack type is 0 (21 positions), 1 (24), 2 (40), "
                                              "3 (60) or 4 (90)");
    }
    record.m_nRackType[r] = type.cast<int>();
  }
  record.m_bRinse = ReadInteger(fields, "rinse", true);
  record.m_bStandards = ReadInteger(fields, "standards", true);
  record.m_nRinseTime = ReadInteger(fields, "rinse_time", false);
  record.m_nDownTime = ReadInteger(fields, "down_time", false);
  record.m_nDefaultVial = ReadInteger(fields, "default_vial", false);
  record.m_nDownValue = ReadInteger(fields, "down_value", false);
  // The description is the one optional field: when it is missing or None, the record keeps the
  // description it was constructed with.
  if (fields.contains("description") && !fields["description"].is_none()) {
    const py::handle description = fields["description"];
    if (!py::isinstance<py::str>(description)) RaiseMethodValueError("description", "expected text");
    // Whole, a NUL character too (the file writes it escaped, as it reads it).
    Py_ssize_t nLength = 0;
    // The buffer belongs to the Python string, so it is not freed here and is valid only while
    // that string lives.
    const char* pszUtf8 = PyUnicode_AsUTF8AndSize(description.ptr(), &nLength);
    if (pszUtf8 == nullptr) {
      // The failed conversion left a Python exception pending; it is cleared so that the error
      // naming the field is the one the script sees.
      PyErr_Clear();
      RaiseMethodValueError("description", "not text a method file can hold: a lone surrogate (what a byte that is "
                                           "not UTF-8 becomes when decoded with surrogateescape)");
    }
    record.m_strDescription = CString(std::string_view(pszUtf8, static_cast<std::size_t>(nLength)));
  }
  return record;
}

// The reverse of RecordFromFields, with the same keys, so loaded fields can be handed back to a
// save. A key added here alone would be dropped silently on the way back.
py::dict FieldsFromRecord(const CTalvaneTX500Method& record) {
  py::dict fields;
  py::list types;
  for (int nType : record.m_nRackType) {
    types.append(nType);
  }
  fields["rack_types"] = py::tuple(types);
  fields["rinse"] = record.m_bRinse;
  fields["standards"] = record.m_bStandards;
  fields["rinse_time"] = record.m_nRinseTime;
  fields["down_time"] = record.m_nDownTime;
  fields["default_vial"] = record.m_nDefaultVial;
  fields["down_value"] = record.m_nDownValue;
  fields["description"] = record.m_strDescription.Str();
  return fields;
}

// Returns the fields, the resolved path and the reader's warnings. Warnings do not fail the load;
// they travel as text beside the fields.
py::dict LoadMethod(const std::string& strName) {
  const std::string strPath = ResolveMethodPath(strName);
  CTalvaneTX500Method record;
  CMethodFileError error;
  std::vector<CMethodFileError> warnings;
  if (!ReadMethodFile(strPath.c_str(), record, &error, &warnings)) {
    // Only a file that is not there gets this message, which names the methods folder to show
    // where a plain name was looked for. Other failures, a malformed file among them, go on to
    // RaiseMethodError.
    if (error.m_nOsError == ENOENT) {
      py::dict attributes;
      attributes["file"] = PathText(strPath);
      attributes["reason"] = "no such method";
      RaisePackageError("MethodError",
                        "no such method: " + strPath + " (the methods folder is " + GetMethodsFolder().Str() + ")",
                        attributes);
    }
    RaiseMethodError(error);
  }
  py::dict loaded;
  loaded["fields"] = FieldsFromRecord(record);
  loaded["path"] = PathText(strPath);
  py::list warningTexts;
  for (const CMethodFileError& warning : warnings) {
    warningTexts.append(MessageText(warning.Format().Str()));
  }
  loaded["warnings"] = warningTexts;
  return loaded;
}

py::str SaveMethod(const std::string& strName, const py::dict& fields) {
  // Comes before the name check and the folder's creation, so refused fields leave nothing behind
  // on disk.
  const CTalvaneTX500Method record = RecordFromFields(fields);
  // Checked as the trevora program checks a method it writes: never a hidden file or one without a name.
  if (const std::string strWhy = CheckMethodFileName(strName); !strWhy.empty()) {
    py::dict attributes;
    attributes["file"] = PathText(strName);
    attributes["reason"] = strWhy;
    attributes["hint"] = "a method name is a plain file name without its .tx500, e.g. plasma-screen";
    RaisePackageError("MethodError", "cannot write method " + py::repr(PathText(strName)).cast<std::string>() + ": " + strWhy,
                      attributes);
  }
  const std::string strPath = ResolveMethodPath(strName);
  if (strName.find('/') == std::string::npos) {
    // The methods folder is the package's to make; a folder named in a path is the user's.
    std::error_code fsError;
    // The error_code form does not throw on a file system error, and fsError is not looked at:
    // whether the save succeeded is decided by WriteMethodFile below.
    std::filesystem::create_directories(GetMethodsFolder().Str(), fsError);
  }
  CMethodFileError error;
  if (!WriteMethodFile(strPath.c_str(), record, &error)) {
    RaiseMethodError(error);
  }
  return PathText(strPath);
}

}  // namespace

void BindMethod(py::module_& module) {
  module.def(
      "_method_path", [](const std::string& strName) { return PathText(ResolveMethodPath(strName)); }, py::arg("name"),
      "The file the module reads for a method name.");
  module.def("_methods_folder", [] { return PathText(GetMethodsFolder().Str()); });
  module.def("_load_method", &LoadMethod, py::arg("name"));
  module.def("_save_method", &SaveMethod, py::arg("name"), py::arg("fields"));
  // Runs the checks a save makes on the fields and drops the record. The name is not checked and
  // no file is touched; the script gets None, or the exception.
  module.def(
      "_check_method", [](const py::dict& fields) { RecordFromFields(fields); }, py::arg("fields"));
}

}  // namespace trevora_python
