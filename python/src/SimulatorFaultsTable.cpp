/*
 * Converts between a Python mapping of fault names and a CSimulatorFaults by way of one table.
 * Each row of Fields() pairs a name with a function that checks and stores a Python value and one
 * that gives the stored value back. FaultsFromMapping looks up each given name there and validates
 * the finished set; FaultsToDict walks all the rows. A fault added as a row is therefore read,
 * written and listed in the error for unknown names.
 */
#include "python/src/SimulatorFaultsTable.h"

#include "python/src/PythonErrors.h"

#include <functional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace trevora_python {
namespace {

// One row of the table. The name is kept as a bare pointer, here and in the closures, so it must
// outlive the table, as a string literal does.
struct CFaultField {
  const char* pszName;
  std::function<void(CSimulatorFaults&, const py::handle&)> read;
  std::function<py::object(const CSimulatorFaults&)> write;
};

// Names the type of the value, not the value itself: "yes" given for silent ends in "takes True or
// False, not str".
[[noreturn]] void ThrowWrongType(const char* pszName, const char* pszWanted, const py::handle& value) {
  throw py::type_error(std::string("simulator fault '") + pszName + "' takes " + pszWanted + ", not " +
                       py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// Only a real bool is taken; 0, 1 and None are refused rather than judged by their truth.
CFaultField Flag(const char* pszName, bool CSimulatorFaults::*pMember) {
  return {pszName,
          [pszName, pMember](CSimulatorFaults& faults, const py::handle& value) {
            if (!py::isinstance<py::bool_>(value)) ThrowWrongType(pszName, "True or False", value);
            faults.*pMember = value.cast<bool>();
          },
          [pMember](const CSimulatorFaults& faults) { return py::object(py::bool_(faults.*pMember)); }};
}

CFaultField Number(const char* pszName, int CSimulatorFaults::*pMember) {
  return {pszName,
          [pszName, pMember](CSimulatorFaults& faults, const py::handle& value) {
            // Python's bool is a subclass of int, so without the second test True would be stored
            // as 1.
            if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
              ThrowWrongType(pszName, "an integer", value);
            }
            // Compared as Python's integer: one past 64 bits does not cast at all.
            const py::int_ number = py::reinterpret_borrow<py::int_>(value);
            // Once past this check the value fits an int, so the cast below cannot overflow:
            // 2147483647 is stored, while -1 and 2147483648 raise ValueError.
            if (number < py::int_(0) || number > py::int_(0x7fffffff)) {
              throw py::value_error(std::string("simulator fault '") + pszName + "' is " +
                                    py::repr(number).cast<std::string>() + "; it takes 0 to 2147483647");
            }
            faults.*pMember = number.cast<int>();
          },
          [pMember](const CSimulatorFaults& faults) { return py::object(py::int_(faults.*pMember)); }};
}

// Bytes are stored unchanged. A str must hold characters up to U+00FF: "é" becomes the byte 0xE9,
// while "€" makes the encoding raise UnicodeEncodeError, a ValueError. Reading gives a str in both
// cases, so b"\xff" comes back as "ÿ".
CFaultField Text(const char* pszName, std::string CSimulatorFaults::*pMember) {
  return {pszName,
          [pszName, pMember](CSimulatorFaults& faults, const py::handle& value) {
            if (py::isinstance<py::bytes>(value)) {
              faults.*pMember = value.cast<std::string>();
            } else if (py::isinstance<py::str>(value)) {
              // Text goes out as the bytes of its characters, one a byte, as LineText reads them back.
              faults.*pMember = py::reinterpret_borrow<py::str>(value).attr("encode")("latin-1").cast<std::string>();
            } else {
              ThrowWrongType(pszName, "str or bytes", value);
            }
          },
          [pMember](const CSimulatorFaults& faults) { return py::object(LineText(faults.*pMember)); }};
}

// Has a maker of its own because the member is an enum, which Python sees as a short word.
CFaultField LineEnd() {
  return {"line_end",
          [](CSimulatorFaults& faults, const py::handle& value) {
            if (!py::isinstance<py::str>(value)) ThrowWrongType("line_end", "\"cr\", \"crlf\" or \"lf\"", value);
            if (!ParseLineEnd(value.cast<std::string>(), &faults.m_eLineEnd)) {
              throw py::value_error("simulator fault 'line_end' is \"" + value.cast<std::string>() +
                                    "\"; it takes \"cr\", \"crlf\" or \"lf\"");
            }
          },
          [](const CSimulatorFaults& faults) {
            const ESimulatorLineEnd eEnd = faults.m_eLineEnd;
            return py::object(py::str(eEnd == ESimulatorLineEnd::CR ? "cr" : eEnd == ESimulatorLineEnd::CRLF ? "crlf" : "lf"));
          }};
}

// Built at the first call and shared from then on. The order of the rows is the order of the names
// in FaultsToDict's result and in the error for an unknown name.
const std::vector<CFaultField>& Fields() {
  static const std::vector<CFaultField> s_fields = {
      Flag("silent", &CSimulatorFaults::m_bSilent),
      Number("answer_nth", &CSimulatorFaults::m_nAnswerNth),
      Number("delay", &CSimulatorFaults::m_nDelayMs),
      Flag("garble", &CSimulatorFaults::m_bGarble),
      Flag("lower", &CSimulatorFaults::m_bLowerCase),
      Text("stale", &CSimulatorFaults::m_sStaleText),
      Number("stale_delay", &CSimulatorFaults::m_nStaleDelayMs),
      Flag("babble", &CSimulatorFaults::m_bBabble),
      Number("babble_interval", &CSimulatorFaults::m_nBabbleIntervalMs),
      Number("long_answer", &CSimulatorFaults::m_nLongAnswer),
      Number("hangup_after", &CSimulatorFaults::m_nHangUpAfter),
      Number("hangup_mid", &CSimulatorFaults::m_nHangUpMidAnswer),
      Number("pace", &CSimulatorFaults::m_nPaceBaud),
      Number("chunk_size", &CSimulatorFaults::m_nChunkSize),
      Number("chunk_gap", &CSimulatorFaults::m_nChunkGapMs),
      LineEnd(),
      Flag("echo", &CSimulatorFaults::m_bEcho),
      Flag("number_replies", &CSimulatorFaults::m_bNumberReplies),
      Text("error_reply", &CSimulatorFaults::m_sErrorReply),
      Text("refuse", &CSimulatorFaults::m_sRefusePrefix),
      Flag("noise", &CSimulatorFaults::m_bNoise),
  };
  return s_fields;
}

std::string FieldNames() {
  std::string strNames;
  for (const CFaultField& field : Fields()) {
    strNames += (strNames.empty() ? "" : ", ") + std::string(field.pszName);
  }
  return strNames;
}

}  // namespace

// Fills a local copy that starts from the defaults, so a throw at any entry leaves the caller with
// no half-read set.
CSimulatorFaults FaultsFromMapping(const py::handle& mapping) {
  CSimulatorFaults faults;
  if (mapping.is_none()) {
    return faults;
  }
  // Anything with an items method will do, not just a dict; a list or a number is refused here.
  if (!py::isinstance<py::dict>(mapping) && !py::hasattr(mapping, "items")) {
    throw py::type_error("faults take a mapping of fault names to values, e.g. {\"silent\": True}");
  }
  for (const py::handle item : mapping.attr("items")()) {
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
    // A key that is not a str is turned into its text, so the key 3 is reported as an unknown
    // fault called '3'.
    const std::string strName = py::str(pair[0]).cast<std::string>();
    bool bFound = false;
    for (const CFaultField& field : Fields()) {
      if (strName == field.pszName) {
        field.read(faults, pair[1]);
        bFound = true;
        break;
      }
    }
    if (!bFound) {
      throw py::value_error("no simulator fault is called '" + strName + "'; the faults are: " + FieldNames());
    }
  }
  std::string strError;
  // Runs after the last entry, so the check sees the complete set whatever the order of the
  // mapping.
  if (!faults.Validate(&strError)) {
    throw py::value_error("simulator faults: " + strError);
  }
  return faults;
}

// The values have the types that the read functions take, so a script can change one entry of the
// dict and assign the whole back.
py::dict FaultsToDict(const CSimulatorFaults& faults) {
  py::dict result;
  for (const CFaultField& field : Fields()) {
    result[field.pszName] = field.write(faults);
  }
  return result;
}

}  // namespace trevora_python
