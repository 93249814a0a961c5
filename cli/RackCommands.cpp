// trevora rack: which vials each rack of a method holds, where a vial goes, and a drawing of it.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "cli/CliContext.h"
#include "cli/CommandLineValues.h"
#include "cli/ExitCodes.h"
#include "host/HostMethods.h"
#include "autosampler/RackLayout.h"
#include "cli/RackSvg.h"
#include "host/TextFormat.h"
#include "host/VialChecks.h"
#include "platform/fileaccess/OutputFile.h"
#include "platform/serialport/SettingsRegistry.h"

namespace {

// An empty strVial or strSvg stands for an option that was not given, which is why both options
// are registered with a NotEmpty check. The vial stays text here and becomes a number in RunRack.
struct CRackArguments {
  std::string strMethod;
  std::string strVial;
  std::string strSvg;
};

// Takes the value to send, already one less than the sampler position, and leaves the number out
// when it is 0: 84 gives POS=84, 0 gives a bare POS=.
std::string PosLine(int nPosValue) { return "POS=" + (nPosValue != 0 ? std::to_string(nPosValue) : std::string()); }

// Racks count from 1 in the layout's calls, so the loop runs from 1 to kRacks inclusive. Vials and
// sampler positions are separate columns because they drift apart when racks differ in capacity:
// after a rack of 21, the first place of a rack of 40 is vial 22 but position 41.
std::string RackTable(const CRackLayout& layout) {
  CTextTable table({"rack", "type", "capacity", "vials", "sampler positions"});
  table.AlignRight(0);
  table.AlignRight(1);
  table.AlignRight(2);
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    table.AddRow({std::to_string(r), std::to_string(layout.GetRackType(r)), std::to_string(layout.GetCapacity(r)),
                  std::to_string(layout.GetFirstVial(r)) + "-" + std::to_string(layout.GetLastVial(r)),
                  std::to_string(layout.GetFirstPosition(r)) + "-" + std::to_string(layout.GetLastPosition(r))});
  }
  return table.Render(2);
}

// Puts the answer for one vial into words. The order of the tests matters: vial 0 is dealt with
// before either numbering applies, then a standards method, and only what remains is looked up in
// the racks.
std::string VialText(int nVial, const CLoadedMethod& method, const CRackLayout& layout) {
  const CTalvaneTX500Method& record = method.m_record;
  if (nVial == 0) {
    return "vial 0: no vial is visited; the module sends " + std::string(record.m_bRinse != 0 ? "RINSE" : "HOME") +
           " and the start pulse\n";
  }
  if (record.m_bStandards != 0) {
    // Vials past the last standard position share it: with ten positions, vial 7 goes out as STD=7
    // and vial 12 as STD=10.
    const int nStandard = std::min(nVial, kStandardPositions);
    return "vial " + std::to_string(nVial) + ": method " + method.m_strName +
           " names standard positions; it goes out as STD=" + std::to_string(nStandard) +
           (nVial > kStandardPositions ? " (there are 10)" : "") + ", not from a rack\n";
  }
  const CVialPlace place = layout.Locate(nVial);
  std::string strText;
  // Locate answers with the vial that is really injected, which can differ from the one asked for.
  // The line added here explains the difference, since the lines after it describe the injected
  // vial.
  if (place.m_nInjected != nVial) {
    strText = "vial " + std::to_string(nVial) + " lies beyond the racks (vials 1 to " +
              std::to_string(layout.GetTotal()) + "): the module injects vial " + std::to_string(place.m_nInjected) +
              " instead\n";
  }
  strText += "vial " + std::to_string(place.m_nInjected) + ": rack " + std::to_string(place.m_nRack) + ", place " +
             std::to_string(place.m_nPlace) + " of " + std::to_string(place.m_nTray) + ": sampler position " +
             std::to_string(place.m_nPosition) + "\n";
  strText += "  goes out as " + PosLine(place.m_nPosValue) + ", after TRAY=" + std::to_string(place.m_nTray) +
             " when the sampler is to be given this rack's tray\n";
  return strText;
}

// Loads the method and parses the vial before anything is written, so a bad argument leaves
// neither a drawing nor partial output. The drawing comes next, then the report as JSON or as
// text.
int RunRack(CCliContext& context, const CRackArguments& arguments) {
  const CLoadedMethod method = LoadMethodOrThrow(arguments.strMethod);
  const CRackLayout layout(method.m_record);
  // Kept optional because 0 is a real vial number with its own answer; an absent value means that
  // no vial was asked about.
  std::optional<int> vial;
  if (!arguments.strVial.empty()) {
    vial = ParseVialOrThrow(arguments.strVial);
  }
  if (!arguments.strSvg.empty()) {
    const std::string strSvg = DrawRacksSvg(method, vial);
    // With - the drawing is the whole output, even under the JSON option, so that standard output
    // holds one SVG document and nothing after it.
    if (arguments.strSvg == "-") {
      std::fputs(strSvg.c_str(), stdout);
      return kExitOk;
    }
    // Whole or not at all, and never over the method it draws or the registry.
    CFileAccessError error;
    // A failed write throws before any report is printed, so neither the JSON svg field nor the
    // "drawing written" line can appear for a file that was not written.
    if (!WriteWholeFile(arguments.strSvg, strSvg, {method.m_strPath, CSettingsRegistry::ResolvePath().Str()}, error)) {
      throw CCliError(kExitOutput, "cannot write the drawing to " + arguments.strSvg + ": " + error.m_strReason);
    }
  }

  // The racks are listed for a standards method too; a reader of the JSON has to look at the
  // standards field to know whether the vials come from them.
  if (context.m_options.m_bJson) {
    std::vector<CJsonObject> racks;
    for (int r = 1; r <= CRackLayout::kRacks; ++r) {
      racks.push_back(CJsonObject()
                          .Add("rack", r)
                          .Add("type", layout.GetRackType(r))
                          .Add("capacity", layout.GetCapacity(r))
                          .Add("first_vial", layout.GetFirstVial(r))
                          .Add("last_vial", layout.GetLastVial(r))
                          .Add("first_position", layout.GetFirstPosition(r))
                          .Add("last_position", layout.GetLastPosition(r)));
    }
    CJsonObject json;
    json.Add("method", method.m_strName).Add("file", method.m_strPath).Add("total_vials", layout.GetTotal());
    json.Add("standards", method.m_record.m_bStandards != 0).AddArray("racks", racks);
    if (vial) {
      CJsonObject vialJson;
      vialJson.Add("vial", *vial);
      // Which fields appear depends on the vial: a rack vial gets its place and lines, a standards
      // vial gets only std, and vial 0 gets nothing beyond its number.
      if (*vial != 0 && method.m_record.m_bStandards == 0) {
        const CVialPlace place = layout.Locate(*vial);
        vialJson.Add("injected", place.m_nInjected)
            .Add("rack", place.m_nRack)
            .Add("place", place.m_nPlace)
            .Add("position", place.m_nPosition)
            .Add("tray", "TRAY=" + std::to_string(place.m_nTray))
            .Add("pos", PosLine(place.m_nPosValue));
      } else if (*vial != 0) {
        vialJson.Add("std", "STD=" + std::to_string(std::min(*vial, kStandardPositions)));
      }
      json.AddObject("vial", vialJson);
    }
    // Only a real file name gets this far, because - has already returned above.
    if (!arguments.strSvg.empty()) {
      json.Add("svg", arguments.strSvg);
    }
    EmitObject(context, "rack", json);
    return kExitOk;
  }

  std::string strText;
  // Quiet drops the table only when a vial was asked about. Without a vial the table is the answer
  // itself, so it is printed even then.
  if (!context.m_options.m_bQuiet || !vial) {
    strText = "method " + method.m_strName + ": 4 racks, " + std::to_string(layout.GetTotal()) + " vials (" +
              method.m_strPath + ")\n" + RackTable(layout);
    if (method.m_record.m_bStandards != 0) {
      strText += "  (this method names standard positions, STD=1 to 10; its vials are not taken from the racks)\n";
    }
  }
  if (vial) {
    strText += VialText(*vial, method, layout);
  }
  if (!arguments.strSvg.empty() && !context.m_options.m_bQuiet) {
    strText += "drawing written to " + arguments.strSvg + "\n";
  }
  std::fputs(strText.c_str(), stdout);
  return kExitOk;
}

}  // namespace

void AddRackCommand(CLI::App& app, CCliContext& context, CCommandTable& table) {
  // The options write into these strings during parsing, after this function has returned. The
  // action below holds a copy of the shared pointer, which keeps them alive until it runs.
  auto pArguments = std::make_shared<CRackArguments>();
  CLI::App* pRack = app.add_subcommand("rack", "Show a method's racks, where a vial goes, and draw them as SVG.");
  pRack->add_option("method", pArguments->strMethod, "the method")->required()->type_name("METHOD");
  pRack
      ->add_option("--vial", pArguments->strVial, "also show the rack and sampler position of vial V and its POS= line")
      ->check(NotEmpty("a vial number"))
      ->type_name("V");
  pRack
      ->add_option("--svg", pArguments->strSvg,
                   "draw the racks (a standards method: its ten standard positions) with every vial's number, sampler\n"
                   "position and a legend into FILE (- for standard output)")
      ->check(NotEmpty("the drawing's file name, or - for standard output"))
      ->type_name("FILE");
  pRack->footer(
      "Vials are numbered from 1 through racks 1 to 4. The sampler numbers its positions as if every rack up to\n"
      "the vial's own were of the vial's rack type: place p of rack r is position (r-1) x capacity(r) + p, sent as\n"
      "POS= with the position less 1.");
  // The context is captured by reference, so it must outlive the command table; the arguments are
  // captured by value for the reason given above.
  table.Add(pRack, [&context, pArguments] { return RunRack(context, *pArguments); });
}
