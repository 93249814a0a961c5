// trevora method new, show, check and list: the method files, through the method library.

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/CliContext.h"
#include "cli/CommandLineValues.h"
#include "cli/ExitCodes.h"
#include "cli/HelpFormat.h"
#include "host/HostError.h"
#include "host/HostMethods.h"
#include "host/VialChecks.h"
#include "autosampler/RackLayout.h"
#include "host/TextFormat.h"
#include "platform/fileaccess/TextChecks.h"
#include "platform/methodrecord/MethodFile.h"
#include "platform/methodrecord/MethodFileFormat.h"

namespace {

// An option's whole number from nLowest to nHighest; the refusal says the bound in the words of
// strWhat ("seconds, from 0 to 3600 (an hour)"), as the method file check says it.
CLI::Validator WholeNumberFrom(long long nLowest, long long nHighest, const std::string& strWhat) {
  // The bounds are long long so that the whole range of int can be passed. The accepted values end
  // up in int fields, so callers must keep both bounds within int.
  return DecimalNumber(nLowest, nHighest, strWhat,
                       [](const std::string& strValue) { return ShortenArgument(strValue); });
}

// Options left out on the command line keep these initial values. The help texts in
// AddMethodCommands repeat the defaults in words, so the two have to be changed together.
struct CNewMethodArguments {
  std::string strName;
  // Kept as text until RunNew calls ParseRackTypes, which gives its own message for a wrong part
  // or a wrong count.
  std::string strRackTypes = "0,0,0,0";
  int nRinse = 0;
  int nStandards = 0;
  int nRinseTime = 0;
  int nDownTime = 0;
  int nDefaultVial = 1;
  int nDownValue = 0;
  std::string strDescription;
  bool bForce = false;
};

// Splits the text at its commas and checks part by part, so the first wrong part is the one named
// in the error. The count is checked only after that: "0,9" is refused for the 9, not for having
// two parts.
std::vector<int> ParseRackTypes(const std::string& strText) {
  std::vector<int> types;
  std::size_t nStart = 0;
  // The test is <= so that a comma at the very end still yields an empty last part instead of
  // being dropped. For "0,2,3,4", of size 7, the parts start at 0, 2, 4 and 6.
  while (nStart <= strText.size()) {
    const std::size_t nComma = strText.find(',', nStart);
    const std::string strPart = Trim(
        std::string_view(strText).substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart));
    // After the last part the start moves to one past the size, which ends the loop; in the
    // example above that is 8.
    nStart = nComma == std::string::npos ? strText.size() + 1 : nComma + 1;
    int nType = 0;
    if (!ParseInteger(strPart, nType) || nType < 0 || nType > 4) {
      throw CCliError(kExitUsage, "--rack-types: \"" + ReadableLine(strPart) + "\" is not a rack type",
                      "a rack type is 0 (21 positions), 1 (24), 2 (40), 3 (60) or 4 (90); give four, e.g. 0,2,3,4");
    }
    types.push_back(nType);
  }
  // RunNew indexes the result from 0 to kRacks - 1 without a further check and relies on this one.
  if (types.size() != CRackLayout::kRacks) {
    throw CCliError(
        kExitUsage,
        "--rack-types takes four rack types, one for each of racks 1 to 4; got " + std::to_string(types.size()),
        "e.g. --rack-types 0,2,3,4");
  }
  return types;
}

std::string RackSummary(const CTalvaneTX500Method& record) {
  // Builds the text shared by the table of `show` and the ok line of `check`. Types 0, 2, 3 and 4
  // begin it as "0, 2, 3, 4 (21, 40, 60, 90 positions: ", followed by the layout's total.
  const CRackLayout layout(record);
  std::string strTypes;
  std::string strCapacities;
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    strTypes += (r > 1 ? ", " : "") + std::to_string(layout.GetRackType(r));
    strCapacities += (r > 1 ? ", " : "") + std::to_string(layout.GetCapacity(r));
  }
  return strTypes + " (" + strCapacities + " positions: " + std::to_string(layout.GetTotal()) + " vials)";
}

std::string ShowText(const CLoadedMethod& method) {
  const CTalvaneTX500Method& record = method.m_record;
  CTextTable table({"", ""});
  table.AddRow({"file", method.m_strPath});
  // The row is left out when the description is empty. Otherwise its control characters are made
  // visible, since the text comes from a file and goes to a terminal.
  if (!record.m_strDescription.IsEmpty()) {
    table.AddRow({"description", MakeControlCharactersVisible(record.m_strDescription.Str())});
  }
  table.AddRow({"rack_types", RackSummary(record)});
  // The module ends a rinse with PUMP OFF before a rack's position, with UP before a standard's.
  const std::string strRinseEnd = record.m_bStandards != 0 ? "UP" : "PUMP OFF";
  table.AddRow({"rinse", std::to_string(record.m_bRinse) +
                             (record.m_bRinse != 0 ? " (on: RINSE, rinse_time, " + strRinseEnd + " before each vial)"
                                                   : std::string(" (off)"))});
  table.AddRow({"standards", std::to_string(record.m_bStandards) +
                                 (record.m_bStandards != 0 ? " (vials name standard positions 1 to 10: STD=)"
                                                           : " (vials are in the racks: TRAY=, POS=)")});
  table.AddRow({"rinse_time", std::to_string(record.m_nRinseTime) + " s"});
  table.AddRow({"down_time", std::to_string(record.m_nDownTime) + " s"});
  table.AddRow({"default_vial", std::to_string(record.m_nDefaultVial)});
  // A value of 0 is shown as the command without a number, "0 (DOWN=)", whereas 50 gives "50
  // (DOWN=50)".
  table.AddRow({"down_value", std::to_string(record.m_nDownValue) + " (DOWN=" +
                                  (record.m_nDownValue != 0 ? std::to_string(record.m_nDownValue) : std::string()) +
                                  ")"});
  // The heading row of a two-column key/value table says nothing; leave it out.
  std::string strTable = table.Render(2);
  // Erasing one character more than the index of the first line end removes that line end too.
  // Without a line end, npos + 1 wraps to 0 and nothing is erased.
  strTable.erase(0, strTable.find('\n') + 1);
  return "method " + method.m_strName + "\n" + strTable;
}

CJsonObject ShowJson(const CLoadedMethod& method) {
  const CTalvaneTX500Method& record = method.m_record;
  // Unlike ShowText, this puts the path and description in as they are, because CJsonObject
  // escapes control characters when it quotes a value.
  const CRackLayout layout(method.m_record);
  std::vector<int> types;
  std::vector<int> capacities;
  for (int r = 1; r <= CRackLayout::kRacks; ++r) {
    types.push_back(layout.GetRackType(r));
    capacities.push_back(layout.GetCapacity(r));
  }
  std::vector<std::string> warnings;
  // These are the loader's own warnings. The one about the default vial is not among them, as
  // WarnOfTheDefaultVial writes it to stderr only.
  for (const CMethodFileError& warning : method.m_warnings) {
    warnings.push_back(warning.Format().Str());
  }
  CJsonObject json;
  json.Add("method", method.m_strName)
      .Add("file", method.m_strPath)
      .AddIntegers("rack_types", types)
      .AddIntegers("capacities", capacities)
      .Add("total_vials", layout.GetTotal())
      .Add("rinse", record.m_bRinse)
      .Add("standards", record.m_bStandards)
      .Add("rinse_time", record.m_nRinseTime)
      .Add("down_time", record.m_nDownTime)
      .Add("default_vial", record.m_nDefaultVial)
      .Add("down_value", record.m_nDownValue)
      .Add("description", record.m_strDescription.Str())
      .AddStrings("warnings", warnings);
  return json;
}

void PrintWarnings(const CLoadedMethod& method) {
  for (const CMethodFileError& warning : method.m_warnings) {
    // Warnings go to stderr, so that stdout carries only the result and can be piped or parsed.
    std::fprintf(stderr, "trevora: warning: %s\n", warning.Format().GetString());
  }
}

// The file loads as the module loads it; a default vial that no rack holds is only a warning,
// since `trevora start` is what refuses it. True when it was given.
bool WarnOfTheDefaultVial(const CLoadedMethod& method, const std::string& strName) {
  try {
    // Reports by throwing, so reaching the next line means that the vial is accepted. Only
    // CHostError is turned into a warning; another exception type passes through to the caller.
    CheckVialForMethod(method.m_record.m_nDefaultVial, method);
    return false;
  } catch (const CHostError& vialError) {
    std::fprintf(stderr, "trevora: warning: %s: default_vial: %s; `trevora start %s` refuses it\n",
                 MakeControlCharactersVisible(method.m_strPath).c_str(), vialError.what(), ShellWord(strName).c_str());
    return true;
  }
}

int RunNew(CCliContext& context, const CNewMethodArguments& arguments) {
  // The rack types, the name and an existing file are checked before anything is created on disk,
  // so a refused command leaves no folder or file behind.
  const std::vector<int> types = ParseRackTypes(arguments.strRackTypes);
  CTalvaneTX500Method record;
  // The record counts racks from 0 while CRackLayout counts them from 1, so the first number given
  // is m_nRackType[0] and is read back with GetRackType(1).
  for (int r = 0; r < CRackLayout::kRacks; ++r) {
    record.m_nRackType[r] = types[static_cast<std::size_t>(r)];
  }
  record.m_bRinse = arguments.nRinse;
  record.m_bStandards = arguments.nStandards;
  record.m_nRinseTime = arguments.nRinseTime;
  record.m_nDownTime = arguments.nDownTime;
  record.m_nDefaultVial = arguments.nDefaultVial;
  record.m_nDownValue = arguments.nDownValue;
  record.m_strDescription = arguments.strDescription.c_str();

  // A method file is never a hidden file, an escape sequence or a file without a name.
  if (const std::string strWhy = CheckMethodFileName(arguments.strName); !strWhy.empty()) {
    throw CCliError(kExitUsage, "cannot write method \"" + MakeControlCharactersVisible(arguments.strName) +
                                    "\": " + strWhy,
                    "a method name is a plain file name without its .tx500, e.g. plasma-screen");
  }
  // Resolved only after the name has passed its check, so a refused name does not become a path.
  const std::string strPath = ResolveMethodPath(arguments.strName);
  // With an error code argument, exists returns false on failure instead of throwing. The command
  // then goes on, and WriteMethodFile reports what is wrong with the path.
  std::error_code fsError;
  if (std::filesystem::exists(strPath, fsError) && !arguments.bForce) {
    throw CCliError(kExitMethod, "method " + arguments.strName + " exists already: " + strPath,
                    "`trevora method show " + ShellWord(arguments.strName) + "` shows it; --force replaces it");
  }
  // The result of creating the folder is not examined: if it could not be made, the write that
  // follows fails and gives the reason.
  if (arguments.strName.find('/') == std::string::npos) {
    // The methods folder is the program's to make; a folder named in a path is the user's.
    std::filesystem::create_directories(MethodsFolder(), fsError);
  }
  CMethodFileError error;
  if (!WriteMethodFile(strPath.c_str(), record, &error)) {
    throw CCliError(kExitMethod, "cannot write method " + arguments.strName + ": " + error.Format().Str());
  }
  // The file is read back, so the output shows what a later load will see rather than the
  // arguments, and a file that does not load ends the command with an error.
  const CLoadedMethod method = LoadMethodOrThrow(arguments.strName);
  // The returned flag is not needed here: such a default vial leaves the file written and the exit
  // code unchanged.
  WarnOfTheDefaultVial(method, arguments.strName);
  // JSON is tested first, so it wins when quiet is set as well; quiet alone prints just the path,
  // which suits a script.
  if (context.m_options.m_bJson) {
    EmitObject(context, "method", ShowJson(method));
  } else if (context.m_options.m_bQuiet) {
    std::printf("%s\n", strPath.c_str());
  } else {
    std::printf("wrote %s\n%s", strPath.c_str(), ShowText(method).c_str());
  }
  return kExitOk;
}

int RunShow(CCliContext& context, const std::string& strName) {
  // Throws when the file does not load, so the warnings and the output below deal with a complete
  // record.
  const CLoadedMethod method = LoadMethodOrThrow(strName);
  PrintWarnings(method);
  WarnOfTheDefaultVial(method, strName);
  if (context.m_options.m_bJson) {
    EmitObject(context, "method", ShowJson(method));
  } else {
    std::printf("%s", ShowText(method).c_str());
  }
  return kExitOk;
}

int RunCheck(CCliContext& context, const std::string& strName) {
  CLoadedMethod method;
  CMethodFileError error;
  if (!TryLoadMethod(strName, method, error)) {
    // The JSON object is emitted before the throw, so a program reading stdout gets the line,
    // column and key even though the command then ends with an error.
    if (context.m_options.m_bJson) {
      EmitObject(context, "method_check", CJsonObject()
                              .Add("method", strName)
                              .Add("file", method.m_strPath)
                              .Add("ok", false)
                              .Add("line", error.m_nLine)
                              .Add("column", error.m_nColumn)
                              .Add("key", error.m_strKey.Str())
                              .Add("reason", error.m_strReason.Str())
                              .Add("error", error.Format().Str()));
    }
    // A file that does not exist goes to ThrowMethodError with the name as typed; the advice about
    // keys below is for a file that is there but cannot be used.
    if (error.m_nOsError == ENOENT) {
      ThrowMethodError(strName, error);
    }
    throw CCliError(kExitMethod, error.Format().Str(),
                    "docs/method-file-format.md describes every key; `trevora method new` writes a good file");
  }
  PrintWarnings(method);
  // WarnOfTheDefaultVial both prints and reports whether it did, so the count agrees with the
  // lines on stderr: two warnings from the loader and a refused default vial make 3.
  const std::size_t nWarnings = method.m_warnings.size() + (WarnOfTheDefaultVial(method, strName) ? 1 : 0);
  const CRackLayout layout(method.m_record);
  if (context.m_options.m_bJson) {
    EmitObject(context, "method_check", CJsonObject()
                            .Add("method", strName)
                            .Add("file", method.m_strPath)
                            .Add("ok", true)
                            .Add("total_vials", layout.GetTotal())
                            .Add("warnings", static_cast<int>(nWarnings)));
  } else {
    // The temporary string behind the last c_str() lives until the printf call is complete.
    // Storing that pointer in a variable first would leave it dangling. One warning ends the line
    // with ", 1 warning", none with nothing.
    std::printf("%s: ok, a TalvaneTX500 method (racks %s)%s\n", method.m_strPath.c_str(),
                RackSummary(method.m_record).c_str(),
                nWarnings == 0 ? ""
                : (", " + std::to_string(nWarnings) + (nWarnings == 1 ? " warning" : " warnings")).c_str());
  }
  return kExitOk;
}

int RunList(CCliContext& context) {
  // The table and the JSON rows are filled side by side, whichever is printed in the end. A change
  // to what is listed has to be made in both.
  const std::vector<std::string> names = ListMethodNames();
  CTextTable table({"method", "racks", "vials", "rinse", "description"});
  table.AlignRight(2);
  std::vector<CJsonObject> rows;
  for (const std::string& strName : names) {
    CLoadedMethod method;
    CMethodFileError error;
    // A file that does not load gets its own row with the reason and the loop goes on, so one bad
    // file neither hides the others nor changes the exit code.
    if (!TryLoadMethod(strName, method, error)) {
      table.AddRow({MakeControlCharactersVisible(strName), "-", "-", "-",
                    "does not load: " + MakeControlCharactersVisible(error.Format().Str(), EBackslash::AsItIs)});
      // The name and error go in unescaped here; CJsonObject quotes them, and making control
      // characters visible first would alter the data.
      rows.push_back(CJsonObject().Add("method", strName).Add("ok", false).Add("error", error.Format().Str()));
      continue;
    }
    const CRackLayout layout(method.m_record);
    std::string strTypes;
    for (int r = 1; r <= CRackLayout::kRacks; ++r) {
      // Joined without spaces, unlike in RackSummary, so the text has the form that --rack-types
      // takes, for example 0,2,3,4.
      strTypes += (r > 1 ? "," : "") + std::to_string(layout.GetRackType(r));
    }
    // A file's name and text reach the terminal with their control characters made visible.
    table.AddRow({MakeControlCharactersVisible(strName), strTypes, std::to_string(layout.GetTotal()),
                  method.m_record.m_bRinse != 0 ? std::to_string(method.m_record.m_nRinseTime) + " s" : "off",
                  MakeControlCharactersVisible(method.m_record.m_strDescription.Str())});
    rows.push_back(CJsonObject().Add("method", strName).Add("ok", true).Add("file", method.m_strPath));
  }
  // Tested before the empty case, so a folder without methods still gives a JSON object, with an
  // empty "methods" array.
  if (context.m_options.m_bJson) {
    EmitObject(context, "methods", CJsonObject().Add("folder", MethodsFolder()).AddArray("methods", rows));
  } else if (names.empty()) {
    // A folder that is not there is most often a name mistyped: said, beside the way to begin one.
    std::error_code error;
    // The error code form returns false instead of throwing when the folder cannot be examined,
    // and the message then says that it does not exist.
    const bool bFolder = std::filesystem::is_directory(MethodsFolder(), error);
    std::printf("no methods in %s%s (`trevora method new NAME ...` writes one)\n", MethodsFolder().c_str(),
                bFolder ? "" : ": the folder does not exist");
  } else {
    std::printf("methods in %s\n%s", MethodsFolder().c_str(), table.Render(2).c_str());
  }
  return kExitOk;
}

}  // namespace

// Declares the options and ties each subcommand to its handler. The handlers keep a reference to
// the context, so it must outlive the command table.
void AddMethodCommands(CLI::App& app, CCliContext& context, CCommandTable& table) {
  // CLI11 writes the parsed values through references to these objects, and the handlers read them
  // after this function has returned. Shared ownership, copied into the lambdas below, keeps them
  // alive until then; plain locals would be gone.
  auto pNew = std::make_shared<CNewMethodArguments>();
  auto pName = std::make_shared<std::string>();
  CLI::App* pMethod = app.add_subcommand("method", "Write, show, check and list method files.");
  // Exactly one subcommand must be given. This is also why show and check can share the single
  // name string.
  pMethod->require_subcommand(1);
  pMethod->footer(
      "A method NAME without a \"/\" is the file NAME.tx500 in the methods folder: $TREVORA_METHODS, else\n"
      "$XDG_DATA_HOME/trevora/methods, else ~/.local/share/trevora/methods (--methods DIR for one run).\nA NAME with a "
      "\"/\" is that file. "
      "docs/method-file-format.md describes the file.");

  static_assert(kMaxMethodWaitSeconds == 3600, "the words below say the bound");
  // These are applied with transform rather than check: in CLI11 a check works on a copy, while a
  // transform may replace the text before it is converted to the int field.
  const CLI::Validator seconds = WholeNumberFrom(0, kMaxMethodWaitSeconds, "seconds, from 0 to 3600 (an hour)");
  const CLI::Validator flag = WholeNumberFrom(0, 1, "0 (off) or 1 (on)");
  // INT_MAX is the limit of the int that receives it. Whether the racks hold that vial depends on
  // the rack types, so it is left to WarnOfTheDefaultVial.
  const CLI::Validator vial = WholeNumberFrom(0, INT_MAX, "a vial, from 0 (none: no vial is visited) to " +
                                                              std::to_string(INT_MAX));
  CLI::App* pNewCommand =
      pMethod->add_subcommand("new", "Write a new method file (never over an existing one without --force).");
  pNewCommand->add_option("name", pNew->strName, "the method's name, or a path with a \"/\"")
      ->required()
      ->type_name("NAME");
  pNewCommand
      ->add_option("--rack-types", pNew->strRackTypes,
                   "rack types of racks 1 to 4: 0 (21 positions), 1 (24), 2 (40), 3 (60), 4 (90); default 0,0,0,0")
      ->type_name("a,b,c,d");
  pNewCommand
      ->add_option("--rinse", pNew->nRinse,
                   "0 or 1; 1: rinse the probe before each vial (RINSE, rinse time, PUMP OFF; UP with "
                   "--standards 1); default 0")
      ->transform(flag)
      ->type_name("N");
  pNewCommand
      ->add_option("--standards", pNew->nStandards,
                   "0 or 1; 1: vials name the standard positions 1 to 10 (STD=); default 0")
      ->transform(flag)
      ->type_name("N");
  pNewCommand->add_option("--rinse-time", pNew->nRinseTime, "seconds to wait after RINSE, 0 to 3600; default 0")
      ->transform(seconds)
      ->type_name("S");
  pNewCommand->add_option("--down-time", pNew->nDownTime, "seconds to wait with the probe down, 0 to 3600; default 0")
      ->transform(seconds)
      ->type_name("S");
  pNewCommand->add_option("--default-vial", pNew->nDefaultVial, "the vial `trevora start` injects; default 1")
      ->transform(vial)
      ->type_name("V");
  // Negative numbers are accepted here, unlike for the other numeric options, and the bounds are
  // those of the int field that takes the value.
  pNewCommand->add_option("--down-value", pNew->nDownValue, "the number sent with DOWN=; default 0")
      ->transform(WholeNumberFrom(
          INT_MIN, INT_MAX,
          "the number sent with DOWN=, from " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX)))
      ->type_name("V");
  pNewCommand->add_option("--description", pNew->strDescription, "a description for people")->type_name("TEXT");
  pNewCommand->add_flag("--force", pNew->bForce, "replace a method of that name");
  pNewCommand->footer(
      "Example: trevora method new plasma --rack-types 0,2,3,4 --rinse 1 --rinse-time 10 --down-time 5 --down-value "
      "50");

  CLI::App* pShow = pMethod->add_subcommand("show", "Show a method's settings, its racks and vials.");
  pShow->add_option("name", *pName, "the method")->required()->type_name("METHOD");
  CLI::App* pCheck = pMethod->add_subcommand(
      "check", "Check a method file: what is wrong, with line and key; exit 1 when it does not load.");
  pCheck->add_option("name", *pName, "the method")->required()->type_name("METHOD");
  CLI::App* pList = pMethod->add_subcommand("list", "List the methods in the methods folder.");

  // The arguments are captured by value as shared pointers, but the context by reference, so a
  // handler sees the options as they stand when it runs.
  table.Add(pNewCommand, [&context, pNew] { return RunNew(context, *pNew); });
  table.Add(pShow, [&context, pName] { return RunShow(context, *pName); });
  table.Add(pCheck, [&context, pName] { return RunCheck(context, *pName); });
  table.Add(pList, [&context] { return RunList(context); });
}
