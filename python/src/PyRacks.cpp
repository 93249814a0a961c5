// The racks of a method for trevora.racks, from the rack layout the module's own injection
// sequence uses, so that what a script is shown is what reaches the sampler.

#include <pybind11/stl.h>

#include <array>
#include <vector>

#include "autosampler/RackLayout.h"
#include "python/src/Bindings.h"

namespace py = pybind11;

namespace trevora_python {
namespace {

// Takes a vector because the length of a script's list is known only at run time, and checks it
// before filling the fixed-size array that CRackLayout is built from.
CRackLayout LayoutOf(const std::vector<int>& types) {
  // Without this check a list of three would be read past its end in the loop below. pybind11
  // passes the exception on as a ValueError.
  if (types.size() != CRackLayout::kRacks) {
    throw py::value_error("a method has four rack types, one for each of racks 1 to 4");
  }
  std::array<int, CRackLayout::kRacks> rackTypes{};
  for (std::size_t r = 0; r < rackTypes.size(); ++r) {
    rackTypes[r] = types[r];
  }
  return CRackLayout(rackTypes);
}

}  // namespace

// Both functions build a new layout from the list they are given, so nothing is kept between
// calls.
void BindRacks(py::module_& module) {
  module.def(
      "_rack_layout",
      [](const std::vector<int>& types) {
        const CRackLayout layout = LayoutOf(types);
        py::list racks;
        // Racks count from 1 in the layout's calls, while the list of types counts from 0:
        // types[0] is the type of rack 1.
        for (int r = 1; r <= CRackLayout::kRacks; ++r) {
          py::dict rack;
          rack["number"] = r;
          rack["type"] = layout.GetRackType(r);
          rack["capacity"] = layout.GetCapacity(r);
          rack["first_vial"] = layout.GetFirstVial(r);
          rack["last_vial"] = layout.GetLastVial(r);
          rack["first_position"] = layout.GetFirstPosition(r);
          rack["last_position"] = layout.GetLastPosition(r);
          racks.append(rack);
        }
        return racks;
      },
      py::arg("rack_types"));
  module.def(
      "_locate_vial",
      [](const std::vector<int>& types, int nVial) {
        const CVialPlace place = LayoutOf(types).Locate(nVial);
        py::dict result;
        result["vial"] = place.m_nVial;
        result["injected"] = place.m_nInjected;
        result["rack"] = place.m_nRack;
        result["place"] = place.m_nPlace;
        result["position"] = place.m_nPosition;
        result["pos_value"] = place.m_nPosValue;
        result["tray"] = place.m_nTray;
        return result;
      },
      py::arg("rack_types"), py::arg("vial"));
}

}  // namespace trevora_python
