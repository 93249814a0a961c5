// trevora.Simulator: the simulated TX-500 on a pseudo-terminal in this process, for scripts to
// be tried without hardware. Its line thread is the simulator's own; every wait here lets go of
// the GIL so that the script's other threads (and an injection on another thread) go on.

#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "python/src/Bindings.h"
#include "python/src/PythonErrors.h"
#include "python/src/SimulatorFaultsTable.h"
#include "simulator/CSimulatedSampler.h"

namespace py = pybind11;

namespace trevora_python {
namespace {

// Owns the simulated sampler for one Python Simulator object. A non-null m_pSampler means open:
// the constructor leaves a started sampler there or throws, Close() empties it for good, and
// Sampler() turns use after that into a ValueError.
class CPySimulator {
 public:
  CPySimulator(const py::handle& faults, const py::object& transcriptPath) {
    CSimulatorOptions options;
    options.m_Faults = FaultsFromMapping(faults);
    if (!transcriptPath.is_none()) {
      // os.fspath takes a str as it is and a pathlib.Path as its text, and raises TypeError for a
      // value that is no path, such as a number.
      options.m_sTranscriptPath = py::str(py::module_::import("os").attr("fspath")(transcriptPath)).cast<std::string>();
    }
    m_pSampler = std::make_unique<CSimulatedSampler>(options);
    std::string strError;
    if (!m_pSampler->Start(&strError)) {
      throw py::value_error("the simulated sampler does not start: " + strError);
    }
  }

  // The reference is borrowed and lasts only until Close() destroys the sampler, so the bindings
  // fetch it for each use and do not store it.
  CSimulatedSampler& Sampler() {
    if (!m_pSampler) throw py::value_error("the simulated sampler is closed");
    return *m_pSampler;
  }

  // May be called again: a second call finds the pointer empty and does nothing, as when a script
  // closes the simulator inside its with block. The GIL is let go for Stop() alone; the inner
  // block ends before reset(), which runs with it held again.
  void Close() {
    if (m_pSampler) {
      py::gil_scoped_release release;
      m_pSampler->Stop();
    }
    m_pSampler.reset();
  }
  bool IsClosed() const { return !m_pSampler; }

 private:
  std::unique_ptr<CSimulatedSampler> m_pSampler;
};

py::list AuxPulses(const CSamplerState& state) {
  py::list pulses;
  for (const CSamplerAuxPulse& pulse : state.m_vecAux1Pulses) {
    pulses.append(py::make_tuple(pulse.m_dSetMs, pulse.m_dResetMs, pulse.m_dWidthMs));
  }
  return pulses;
}

}  // namespace

void BindSimulator(py::module_& module) {
  // This type and SimulatorState are registered before Simulator so that pybind11 knows their
  // Python names when it writes the signatures of the properties that return them. Neither has an
  // init, so a script cannot build one.
  py::class_<CTranscriptEntry>(module, "TranscriptEntry", "One entry of the simulated sampler's transcript.")
      .def_readonly("time_ms", &CTranscriptEntry::m_dTimeMs, "milliseconds since the simulator started")
      .def_readonly("direction", &CTranscriptEntry::m_sDirection, "\"rx\": received from trevora, \"tx\": sent to it")
      .def_property_readonly("text", [](const CTranscriptEntry& entry) { return LineText(entry.m_sText); },
                             "the bytes as they went, line ends included, one character a byte")
      .def("__repr__", [](const CTranscriptEntry& entry) {
        // The !r escapes the text, so that a carriage return shows as \r instead of breaking the
        // output; a time of 12.3456 shows as 12.346.
        return py::str("TranscriptEntry(time_ms={:.3f}, direction={!r}, text={!r})")
            .format(entry.m_dTimeMs, entry.m_sDirection, LineText(entry.m_sText));
      });

  py::class_<CSamplerState>(module, "SimulatorState", "What the simulated sampler holds now: a copy.")
      .def_readonly("tray_capacity", &CSamplerState::m_nTrayCapacity, "positions a rack from the last TRAY=, 0 before any")
      .def_readonly("position", &CSamplerState::m_nPosition, "the last POS= argument, -1 at home or at a standard")
      .def_readonly("standard", &CSamplerState::m_nStandard, "the last STD= argument, 0 when not at a standard")
      .def_readonly("home", &CSamplerState::m_bHome, "HOME was the last move")
      .def_readonly("probe_down", &CSamplerState::m_bProbeDown)
      .def_readonly("down_value", &CSamplerState::m_nDownValue, "the argument of the last DOWN=")
      .def_readonly("rinse_pump_on", &CSamplerState::m_bRinsePumpOn)
      .def_readonly("aux1_on", &CSamplerState::m_bAux1On, "auxiliary output 1 (the start pulse) is set")
      .def_property_readonly("aux1_pulses", &AuxPulses, "every pulse given: (set_ms, reset_ms, width_ms)")
      .def_readonly("commands_received", &CSamplerState::m_nCommandsReceived)
      .def_readonly("commands_accepted", &CSamplerState::m_nCommandsAccepted)
      .def("__repr__", [](const CSamplerState& state) {
        // The values fill the braces by position, so a field added to the text needs its argument
        // at the same place. The pulses and commands_accepted are left out.
        return py::str(
                   "SimulatorState(tray_capacity={}, position={}, standard={}, home={}, probe_down={}, "
                   "down_value={}, rinse_pump_on={}, aux1_on={}, commands_received={})")
            .format(state.m_nTrayCapacity, state.m_nPosition, state.m_nStandard, state.m_bHome, state.m_bProbeDown,
                    state.m_nDownValue, state.m_bRinsePumpOn, state.m_bAux1On, state.m_nCommandsReceived);
      });

  py::class_<CPySimulator>(module, "Simulator")
      .def(py::init<const py::handle&, const py::object&>(), py::arg("faults") = py::none(), py::kw_only(),
           py::arg("transcript") = py::none())
      .def_property_readonly("port", [](CPySimulator& self) { return self.Sampler().GetDevicePath(); })
      .def_property_readonly("closed", &CPySimulator::IsClosed)
      .def_property("faults", [](CPySimulator& self) { return FaultsToDict(self.Sampler().GetFaults()); },
                    [](CPySimulator& self, const py::handle& faults) {
                      // Built from the defaults, not from the faults in force: a fault left out of
                      // the new mapping goes back to its default, and None resets them all. A bad
                      // mapping throws before SetFaults is reached, so the running faults stay as
                      // they were.
                      const CSimulatorFaults newFaults = FaultsFromMapping(faults);
                      std::string strError;
                      if (!self.Sampler().SetFaults(newFaults, &strError)) {
                        throw py::value_error("simulator faults: " + strError);
                      }
                    })
      .def_property_readonly("state", [](CPySimulator& self) { return self.Sampler().GetState(); })
      .def_property_readonly("transcript", [](CPySimulator& self) { return self.Sampler().GetTranscript(); })
      .def_property_readonly("received_lines",
                             [](CPySimulator& self) {
                               py::list lines;
                               // LineText is used rather than pybind11's own string conversion,
                               // which decodes as UTF-8 and would raise on a byte such as 0xFF.
                               for (const std::string& strLine : self.Sampler().GetReceivedLines()) {
                                 lines.append(LineText(strLine));
                               }
                               return lines;
                             })
      .def(
          "wait_for_lines",
          [](CPySimulator& self, std::size_t nLines, double dTimeout) {
            CSimulatedSampler& sampler = self.Sampler();
            // Seconds become whole milliseconds: 2.5 gives 2500, -1 gives 0 and 7200 is held to
            // 3600000. The cap comes before the cast because a double too large for an int has no
            // defined conversion.
            const int nTimeoutMs = dTimeout <= 0 ? 0 : dTimeout > 3600 ? 3'600'000 : static_cast<int>(dTimeout * 1000);
            py::gil_scoped_release release;
            return sampler.WaitForReceivedLines(nLines, nTimeoutMs);
          },
          py::arg("count"), py::arg("timeout") = 5.0)
      .def("clear_transcript", [](CPySimulator& self) { self.Sampler().ClearTranscript(); })
      .def("hang_up",
           [](CPySimulator& self) {
             CSimulatedSampler& sampler = self.Sampler();
             py::gil_scoped_release release;
             sampler.HangUp();
           })
      .def("close", &CPySimulator::Close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](CPySimulator& self, const py::args&) {
        self.Close();
        // False lets an exception raised in the with block go on to the script once the sampler is
        // closed.
        return false;
      });
}

}  // namespace trevora_python
