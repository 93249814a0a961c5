// trevora.ports(): the serial ports of this machine, as `trevora ports` lists them.

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "platform/serialport/PortDiscovery.h"
#include "python/src/Bindings.h"
#include "python/src/PythonErrors.h"

namespace py = pybind11;

namespace trevora_python {
namespace {

// For details a port may lack: empty text reaches the script as None. Device, description and
// transport do not pass through here and stay text even when empty.
py::object OptionalText(const CString& strText) {
  return strText.IsEmpty() ? py::object(py::none()) : py::object(py::str(strText.Str()));
}

// A negative id means there is none and becomes None; 0 is kept as a number, so a script should
// compare with None and not test for truth.
py::object OptionalId(int nId) { return nId < 0 ? py::object(py::none()) : py::object(py::int_(nId)); }

}  // namespace

// PortInfo has no constructor for Python and its properties are read-only: a script gets its
// objects from ports().
void BindPorts(py::module_& module) {
  py::class_<CSerialPortInfo>(module, "PortInfo", "A serial port of this machine.")
      .def_property_readonly("device", [](const CSerialPortInfo& port) { return port.m_strDevice.Str(); })
      .def_property_readonly("description", [](const CSerialPortInfo& port) { return port.m_strDescription.Str(); })
      .def_property_readonly("transport", [](const CSerialPortInfo& port) { return port.m_strTransport.Str(); })
      .def_property_readonly("usb_vendor_id", [](const CSerialPortInfo& port) { return OptionalId(port.m_nUsbVendorId); })
      .def_property_readonly("usb_product_id",
                             [](const CSerialPortInfo& port) { return OptionalId(port.m_nUsbProductId); })
      .def_property_readonly("manufacturer", [](const CSerialPortInfo& port) { return OptionalText(port.m_strManufacturer); })
      .def_property_readonly("product", [](const CSerialPortInfo& port) { return OptionalText(port.m_strProduct); })
      .def_property_readonly("serial_number",
                             [](const CSerialPortInfo& port) { return OptionalText(port.m_strSerialNumber); })
      .def_property_readonly("by_id",
                             [](const CSerialPortInfo& port) {
                               // Converted to standard strings, which pybind11 turns into a Python
                               // list. Each read of by_id builds a new one, so changing it leaves
                               // the port as it was.
                               std::vector<std::string> links;
                               for (const CString& strLink : port.m_byIdLinks) links.push_back(strLink.Str());
                               return links;
                             })
      .def("__repr__", [](const CSerialPortInfo& port) {
        return py::str("PortInfo(device={!r}, description={!r}, transport={!r})")
            .format(port.m_strDevice.Str(), port.m_strDescription.Str(), port.m_strTransport.Str());
      });

  module.def(
      "ports",
      [](const std::string& strByIdFolder) {
        CString strError;
        std::vector<CSerialPortInfo> ports;
        {
          // Other Python threads run while the system is asked. Nothing in this block may touch a
          // Python object, and the block ends before the code below builds a dict or raises.
          py::gil_scoped_release release;
          ports = EnumerateSerialPorts(&strError, strByIdFolder.c_str());
        }
        // An error counts only when no port was found: ports that were listed are returned and the
        // error text is dropped. No ports and no error is a plain empty list.
        if (ports.empty() && !strError.IsEmpty()) {
          py::dict attributes;
          RaisePackageError("Error", "the serial ports cannot be listed: " + strError.Str(), attributes);
        }
        return ports;
      },
      py::arg("by_id_folder") = std::string(kSerialByIdFolder),
      "Every serial port the system lists, ordered by device path, with the /dev/serial/by-id links that name it.");
}

}  // namespace trevora_python
