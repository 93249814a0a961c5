// The trevora program given hostile files and names: nesting thousands deep of each kind, FIFOs,
// folders and devices where files belong, outputs that are (links to) inputs, a registry that
// does not parse in each mode, huge values, NUL bytes, control characters, empty names, long
// sample lists, ports that are not serial devices. For each: the exit code, a message naming
// the file and the reason, no signal and no hang, nothing raw of a control character on the
// terminal, and every file that was there before byte for byte as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The stream writes the string's full size, so a NUL byte inside strText reaches the disk. The
// cases with NUL bytes rest on this.
void Write(const std::string& strPath, const std::string& strText) {
  // Folders that exist already are no error, so a case may write into methods/ or into the test's
  // folder itself.
  fs::create_directories(fs::path(strPath).parent_path());
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file << strText;
}

// nTimes must not be negative: the cast would turn -1 into a huge size and reserve would throw.
// Zero gives an empty string. Repeat("a.", 3) gives "a.a.a.", which is why the dotted-key cases
// add one more "a" to complete the key.
std::string Repeat(const std::string& strPart, int nTimes) {
  std::string str;
  // One allocation for the whole text instead of repeated growing: kDeep copies of "{a = " alone
  // are 150000 bytes.
  str.reserve(strPart.size() * static_cast<std::size_t>(nTimes));
  for (int i = 0; i < nTimes; ++i) {
    str += strPart;
  }
  return str;
}

// A method file of the given last lines (after kind, version and the racks).
std::string MethodText(const std::string& strRest) {
  return "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [0, 0, 0, 0]\nrinse = 0\nstandards = 0\n"
         "rinse_time = 0\n" +
         strRest;
}

// The longest text made with it, the inline tables, is 30000 x 5 + 1 + 30000 = 180001 bytes and
// the head. That is well below the 1 MiB a method file may have, so it is the nesting that gets
// refused and not the size.
constexpr int kDeep = 30000;  // far past the nesting limit, and past what the parser's stack would take
// Both vials name the method "good", which the test writes first, so the list itself gives no
// reason for a refusal.
constexpr const char* kList = "vial,method\n1,good\n2,good\n";

// An aggregate, filled in the order of its members. The last three have defaults, so a case that
// needs pszOnce must also spell out {} and false for the two before it.
struct CHostileCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold just
  // letters, digits and underscores, as GoogleTest requires.
  const char* pszName;
  // Makes what the case needs in the folder (a good method "good" and the list "list.csv" are
  // there already) and gives the command line; a "DIR/" at the start of an argument is the folder.
  std::function<void(const std::string& strFolder)> make;
  std::vector<std::string> args;
  // In the cases below, 1 is a method that cannot be used, 2 a bad sample list, port name or name
  // for a new method, 4 a registry or port that cannot be used, and 6 an output that cannot be
  // written. A --sim run that meets a broken registry expects 0 although it prints a message.
  int nExit;
  // Each part is looked for on its own, anywhere in the stream, so the text between the parts is
  // free. That lets a case leave out the folder's path, which is not known when the case is
  // written.
  std::vector<std::string> message;  // parts of what the error stream must say
  // The files (relative to the folder) that the command is meant to change; every other file
  // that was there stays byte for byte.
  std::vector<std::string> changed = {};
  // Checked both ways: a copy that turns up in a case that leaves this false fails the test, as
  // does a missing copy where it is true.
  bool bKeepsCorruptCopy = false;  // a forced write: the old registry kept beside the new one
  // A part in `message` would pass even if it were printed twice; this one is counted. With
  // nullptr the check is skipped.
  const char* pszOnce = nullptr;   // what the error stream must say exactly once
};

// GoogleTest finds this function through the argument's namespace, so it must stay beside
// CHostileCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CHostileCase& c, std::ostream* pStream) { *pStream << c.pszName; }

// The name comes without its extension, as on the command line: "deep" writes methods/deep.tx500,
// the file that `method show deep` opens.
void MethodFile(const std::string& strFolder, const std::string& strName, const std::string& strText) {
  Write(strFolder + "/methods/" + strName + ".tx500", strText);
}

// The snapshots list this file under the key "registry.toml", the name that `changed` and the
// check of the kept copy use.
void Registry(const std::string& strFolder, const std::string& strText) { Write(strFolder + "/registry.toml", strText); }

// A registry whose Port is set: a refused `config --port` must leave it as it is.
void ConfiguredPort(const std::string& strFolder) {
  // The cases that use this do not name registry.toml in `changed`, so even a file with the same
  // Port but other spacing fails the byte comparison.
  Registry(strFolder, "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\n");
}

constexpr const char* kCorruptRegistry = "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\n";

// A snapshot of the folder and its subfolders, from relative path to content. One is taken before
// the run and one after it, and the two are compared.
std::map<std::string, std::string> RegularFiles(const std::string& strFolder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(strFolder)) {
    // is_regular_file follows links, so the second condition is needed to leave links out. FIFOs
    // and links to devices fail the first one and are not opened: reading a FIFO without a writer
    // would block, and /dev/zero has no end.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      // The path is relative so that it compares directly with the entries of `changed`.
      files[fs::relative(entry.path(), strFolder).string()] = ReadWholeFile(entry.path().string());
    }
  }
  return files;
}

// Newline is the one control byte allowed; tab, carriage return, ESC (0x1B) and DEL (0x7F) all
// count. Bytes from 0x80 up pass, so UTF-8 text such as an arrow is not reported.
bool HasRawControl(const std::string& strText) {
  for (const char c : strText) {
    // Where char is signed, the UTF-8 byte 0xE2 is -30 and would count as below 0x20. The cast
    // makes it 226.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F) {
      return true;
    }
  }
  return false;
}

class TrevoraHostileInputTest : public CliTest, public ::testing::WithParamInterface<CHostileCase> {};

// The order of steps matters: the good files, the hostile ones, the first snapshot, the run, and
// then the checks with the second snapshot. A snapshot taken before the case's own files exist
// would leave them unguarded.
TEST_P(TrevoraHostileInputTest, RefusesClearlyAndLosesNothing) {
  const CHostileCase& c = GetParam();
  // Written before make runs, so that the methods folder is there: mkfifo and create_symlink do
  // not create parent folders.
  WriteMethod("good", CMethodFileSettings());
  Write(Path("list.csv"), kList);
  c.make(Folder());
  std::vector<std::string> args;
  for (const std::string& strArg : c.args) {
    // With start position 0, rfind can match at the beginning alone, so this is a starts-with
    // test. substr(3) drops "DIR" and keeps the slash: "DIR/list.csv" becomes Folder() +
    // "/list.csv".
    args.push_back(strArg.rfind("DIR/", 0) == 0 ? Folder() + strArg.substr(3) : strArg);
  }
  const std::map<std::string, std::string> before = RegularFiles(Folder());

  // The second argument limits the time of the run, so a program that waits on a FIFO gives a
  // failed case and not a suite that hangs.
  const CCliResult result = Trevora(args, 30000);
  // An ASSERT, because a run that did not end has no exit code or complete output for the checks
  // below.
  ASSERT_NE(result.nExit, -1) << "did not end in time";
  // A code of 128 or more is read as a death by signal, after the shell's rule of 128 + number:
  // SIGSEGV, 11, would be 139. As a check of its own it tells a crash from a merely different exit
  // code.
  EXPECT_LT(result.nExit, 128) << "ended by a signal\n" << result.strErr;
  EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
  for (const std::string& strPart : c.message) {
    EXPECT_TRUE(Contains(result.strErr, strPart)) << "missing: " << strPart << "\n" << result.strErr;
  }
  if (c.pszOnce != nullptr) {
    const std::size_t nFirst = result.strErr.find(c.pszOnce);
    EXPECT_NE(nFirst, std::string::npos) << "missing: " << c.pszOnce << "\n" << result.strErr;
    // Searches on from one past the first hit. Without a first hit nFirst is npos, and npos + 1
    // wraps to 0: the whole stream is searched again, nothing is found, and just the "missing"
    // failure is reported.
    EXPECT_EQ(result.strErr.find(c.pszOnce, nFirst + 1), std::string::npos) << "said twice\n" << result.strErr;
  }
  // For the cases that expect exit code 0 and an empty message list, the checks of the two streams
  // are the heart of the test.
  EXPECT_FALSE(HasRawControl(result.strErr)) << result.strErr;
  EXPECT_FALSE(HasRawControl(result.strOut)) << result.strOut;

  const std::map<std::string, std::string> after = RegularFiles(Folder());
  // Goes through the files of the first snapshot, so a file that the run adds, such as a results
  // file, is no failure here.
  for (const auto& [strName, strBytes] : before) {
    if (std::find(c.changed.begin(), c.changed.end(), strName) != c.changed.end()) {
      continue;
    }
    const auto it = after.find(strName);
    // An ASSERT, since the next line dereferences `it`, which must not be end().
    ASSERT_NE(it, after.end()) << strName << " is gone";
    // Compared with == inside EXPECT_TRUE, so a failure prints the file's name and not both
    // contents, which reach two megabytes in the largest case.
    EXPECT_TRUE(it->second == strBytes) << strName << " was changed";
  }
  bool bKept = false;
  for (const auto& [strName, strBytes] : after) {
    if (strName.find(".corrupt-") != std::string::npos) {
      bKept = true;
      // at() throws when the first snapshot held no registry.toml, so a kept copy that has no old
      // registry behind it fails the case too.
      EXPECT_EQ(strBytes, before.at("registry.toml"));
    }
  }
  EXPECT_EQ(bKept, c.bKeepsCorruptCopy);
}

// For cases whose hostile part lies in the arguments alone. The test calls make without looking
// whether it is set, and an empty std::function would throw.
const auto kNothing = [](const std::string&) {};

INSTANTIATE_TEST_SUITE_P(
    Inputs, TrevoraHostileInputTest,
    ::testing::Values(
        // Nesting of each kind, far past the limit: refused before the parser sees it.
        CHostileCase{"MethodDeepTables",
                     [](const std::string& f) { MethodFile(f, "deep", "[" + Repeat("a.", kDeep) + "a]\n"); },
                     {"method", "show", "deep"}, 1, {"deep.tx500:1: nested deeper than 64 levels"}},
        CHostileCase{"MethodDeepArrays",
                     [](const std::string& f) { MethodFile(f, "deep", MethodText("x = " + Repeat("[", kDeep))); },
                     {"method", "check", "deep"}, 1, {"deep.tx500:7: nested deeper than 64 levels"}},
        CHostileCase{"MethodDeepInlineTables",
                     [](const std::string& f) {
                       // Opened and closed equally often, so apart from its depth this is complete
                       // TOML, unlike the array case, which leaves its brackets open. Both must be
                       // stopped by the limit of 64 levels.
                       MethodFile(f, "deep", MethodText("x = " + Repeat("{a = ", kDeep) + "1" + Repeat("}", kDeep)));
                     },
                     {"--sim", "inject", "deep", "1"}, 1, {"deep.tx500:7: nested deeper than 64 levels"}},
        CHostileCase{"MethodLongDottedKey",
                     [](const std::string& f) { MethodFile(f, "deep", Repeat("a.", kDeep) + "a = 1\n"); },
                     {"rack", "deep"}, 1, {"deep.tx500:1: nested deeper than 64 levels"}},
        CHostileCase{"RegistryLongDottedKey",
                     [](const std::string& f) { Registry(f, Repeat("a.", kDeep) + "a = 1\n"); },
                     {"config"}, 4, {"registry.toml does not parse: line 1: nested deeper than 64 levels"}},
        CHostileCase{"RegistryDeepArraysInASimRun",
                     [](const std::string& f) { Registry(f, "x = " + Repeat("[", kDeep)); },
                     {"--sim", "stop"}, 0,
                     {"registry.toml does not parse: line 1: nested deeper", "this run reads nothing from it"}},
        // Not files: refused at once, never waited on.
        CHostileCase{"MethodFifo",
                     [](const std::string& f) { ::mkfifo((f + "/methods/pipe.tx500").c_str(), 0644); },
                     {"method", "show", "pipe"}, 1, {"pipe.tx500: it is a FIFO (a named pipe), not a regular file"}},
        CHostileCase{"MethodFolder",
                     [](const std::string& f) { fs::create_directories(f + "/methods/dir.tx500"); },
                     {"--sim", "inject", "dir", "1"}, 1, {"dir.tx500: it is a folder, not a file"}},
        CHostileCase{"MethodDevice",
                     [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/methods/zero.tx500"); },
                     {"method", "check", "zero"}, 1, {"zero.tx500: it is a character device, not a regular file"}},
        CHostileCase{"SampleListFifo", [](const std::string& f) { ::mkfifo((f + "/pipe.csv").c_str(), 0644); },
                     {"--sim", "run", "DIR/pipe.csv"}, 2, {"pipe.csv: it is a FIFO (a named pipe), not a regular file"}},
        CHostileCase{"SampleListFolder", [](const std::string& f) { fs::create_directories(f + "/dir.csv"); },
                     {"--sim", "run", "DIR/dir.csv"}, 2, {"dir.csv: it is a folder, not a file"}},
        CHostileCase{"RegistryFifoInARegistryRun",
                     [](const std::string& f) { ::mkfifo((f + "/registry.toml").c_str(), 0644); },
                     {"stop"}, 4, {"registry.toml: it is a FIFO (a named pipe), not a regular file"}},
        CHostileCase{"RegistryFolderInASimRun",
                     [](const std::string& f) { fs::create_directories(f + "/registry.toml"); },
                     {"--sim", "stop"}, 0, {"registry.toml: it is a folder", "this run reads nothing from it"}},
        // Outputs that are inputs, or links to them.
        CHostileCase{"ResultsOverTheSampleList", kNothing, {"--sim", "run", "DIR/list.csv", "--results", "DIR/list.csv"},
                     6, {"cannot write the results to", "list.csv: it is the same file as the input"}},
        CHostileCase{"ResultsThroughALinkToTheSampleList",
                     [](const std::string& f) { fs::create_symlink(f + "/list.csv", f + "/results.csv"); },
                     {"--sim", "run", "DIR/list.csv", "--results", "DIR/results.csv"}, 6,
                     {"results.csv: it is the same file as the input", "list.csv"}},
        CHostileCase{"ResultsOverAMethodOfTheList", kNothing,
                     {"--sim", "run", "DIR/list.csv", "--results", "DIR/methods/good.tx500"}, 6,
                     {"good.tx500: it is the same file as the input"}},
        CHostileCase{"ResultsOverTheRegistry",
                     [](const std::string& f) { Registry(f, "[Other]\nKey = 1\n"); },
                     {"--sim", "run", "DIR/list.csv", "--results", "DIR/registry.toml"}, 6,
                     {"registry.toml: it is the same file as the input"}},
        CHostileCase{"ResultsIntoAFifoNobodyReads", [](const std::string& f) { ::mkfifo((f + "/out").c_str(), 0644); },
                     {"--sim", "run", "DIR/list.csv", "--results", "DIR/out"}, 6,
                     {"cannot write the results to", "out: it is a FIFO (a named pipe) that no process reads"}},
        CHostileCase{"DrawingOverItsMethod", kNothing, {"rack", "good", "--svg", "DIR/methods/good.tx500"}, 6,
                     {"cannot write the drawing to", "good.tx500: it is the same file as the input"}},
        CHostileCase{"DrawingThroughALinkToItsMethod",
                     [](const std::string& f) { fs::create_symlink(f + "/methods/good.tx500", f + "/racks.svg"); },
                     {"rack", "good", "--svg", "DIR/racks.svg"}, 6, {"racks.svg: it is the same file as the input"}},
        // A registry that does not parse, in each mode.
        CHostileCase{"CorruptRegistryInASimRun", [](const std::string& f) { Registry(f, kCorruptRegistry); },
                     {"--sim", "stop"}, 0,
                     {"registry.toml does not parse: line 2", "this run reads nothing from it and writes nothing to it"}},
        CHostileCase{"CorruptRegistryInARegistryRun", [](const std::string& f) { Registry(f, kCorruptRegistry); },
                     {"stop"}, 4, {"the registry file does not read", "registry.toml does not parse: line 2"}},
        CHostileCase{"CorruptRegistryUnderConfigPort", [](const std::string& f) { Registry(f, kCorruptRegistry); },
                     {"config", "--port", "/dev/ttyS0"}, 4,
                     {"registry.toml does not parse: line 2", "refused unless it is forced", "config --force"}},
        CHostileCase{"RegistryValueWhereItsTableGoesUnderConfigPort",
                     [](const std::string& f) { Registry(f, "Inlets = 5\n"); },
                     {"config", "--port", "/dev/ttyS0"}, 4,
                     {"Inlets in", "registry.toml is a value, not a table", "correct the file (docs/registry-file.md"}},
        CHostileCase{"CorruptRegistryUnderConfigUnset", [](const std::string& f) { Registry(f, kCorruptRegistry); },
                     {"config", "unset", "Port"}, 4, {"registry.toml does not parse: line 2"}},
        CHostileCase{"CorruptRegistryUnderConfigForce", [](const std::string& f) { Registry(f, kCorruptRegistry); },
                     {"config", "--force", "--port", "/dev/ttyS0"}, 0,
                     {"registry.toml does not parse: line 2", "it was kept as", "registry.toml.corrupt-"},
                     {"registry.toml"}, true},
        CHostileCase{"RegistryLinkToNothing",
                     [](const std::string& f) { fs::create_symlink(f + "/gone/registry.toml", f + "/registry.toml"); },
                     {"config", "--port", "/dev/ttyS0"}, 4,
                     {"registry.toml: it is a symbolic link to", "gone/registry.toml, which cannot be reached"}},
        // A run goes on with the port's own settings, and says once that they were not written.
        CHostileCase{"RegistryLinkToNothingInASimRun",
                     [](const std::string& f) { fs::create_symlink(f + "/gone/registry.toml", f + "/registry.toml"); },
                     {"--sim", "stop"}, 0,
                     {"registry.toml: it is a symbolic link to", "gone/registry.toml, which cannot be reached"},
                     {}, false, "the line settings were not written to the registry"},
        CHostileCase{"RegistryLinkToAMissingFileInASimRun",
                     [](const std::string& f) { fs::create_symlink(f + "/missing.toml", f + "/registry.toml"); },
                     {"--sim", "stop"}, 0,
                     {"registry.toml: it is a symbolic link to", "missing.toml, which cannot be reached",
                      "the port opens with them all the same"},
                     {}, false, "the line settings were not written to the registry"},
        // A FIFO in the place of the registry's lock file: refused at once, never waited on.
        CHostileCase{"RegistryLockFifoUnderConfigPort",
                     [](const std::string& f) { ::mkfifo((f + "/registry.toml.lock").c_str(), 0644); },
                     {"config", "--port", "/dev/ttyS0"}, 4,
                     {"registry.toml.lock: it is a FIFO (a named pipe), not a regular file; remove it",
                      "was not changed"}},
        CHostileCase{"RegistryLockFifoInASimRun",
                     [](const std::string& f) { ::mkfifo((f + "/registry.toml.lock").c_str(), 0644); },
                     {"--sim", "stop"}, 0,
                     {"registry.toml.lock: it is a FIFO (a named pipe), not a regular file",
                      "the port opens with them all the same"},
                     {}, false, "the line settings were not written to the registry"},
        // Huge values, NUL bytes, control characters, empty names.
        CHostileCase{"MethodWaitOfIntMax",
                     [](const std::string& f) {
                       MethodFile(f, "long", MethodText("down_time = 2147483647\ndefault_vial = 1\ndown_value = 0\n"));
                     },
                     {"--sim", "start", "long"}, 1, {"long.tx500:7", "down_time"}},
        CHostileCase{"MethodNumberPast64Bits",
                     [](const std::string& f) {
                       // Twenty digits, about 10 to the power 20: past the signed 64-bit limit
                       // 9223372036854775807 and the unsigned one, 18446744073709551615. The
                       // refusal is about reading the number and not about the range of down_time.
                       MethodFile(f, "big", MethodText("down_time = 99999999999999999999\n"));
                     },
                     {"method", "show", "big"}, 1, {"big.tx500:7", "not representable in 64 bits"}},
        CHostileCase{"MethodFileOfTwoMegabytes",
                     [](const std::string& f) { MethodFile(f, "huge", "description = \"" + std::string(2 << 20, 'x') + "\"\n"); },
                     {"method", "show", "huge"}, 1, {"huge.tx500", "more than a method file may have (1 MiB"}},
        CHostileCase{"MethodWithANul",
                     [](const std::string& f) { MethodFile(f, "nul", std::string("kind = \"Talvane\0TX500\"\n", 24)); },
                     {"method", "check", "nul"}, 1, {"nul.tx500:1", "NUL"}},
        CHostileCase{"RegistryWithANul",
                     [](const std::string& f) { Registry(f, std::string("[Other]\nKey = \"a\0b\"\n", 20)); },
                     {"config"}, 4, {"registry.toml", "does not parse: line 2"}},
        CHostileCase{"SampleListWithANul",
                     [](const std::string& f) { Write(f + "/nul.csv", std::string("vial,method\n1,go\0od\n", 20)); },
                     {"--sim", "run", "DIR/nul.csv"}, 2, {"nul.csv:2"}},
        CHostileCase{"SampleListMethodWithAnEscape",
                     [](const std::string& f) { Write(f + "/esc.csv", "vial,method\n1,\x1b[2Jgood\n"); },
                     {"--sim", "run", "DIR/esc.csv"}, 2, {"esc.csv:2", "control character (\\x1B)"}},
        CHostileCase{"MethodDescriptionWithEscapes",
                     [](const std::string& f) {
                       MethodFile(f, "esc", MethodText("down_time = 0\ndefault_vial = 1\ndown_value = 0\n"
                                                       "description = \"\\u001b[31mred\\u0007\"\n"));
                     },
                     {"method", "show", "esc"}, 0, {}},
        CHostileCase{"RegistryPortWithAnEscape",
                     [](const std::string& f) { Registry(f, "[Inlets.InletKernel.Trevora]\nPort = \"\\u001b]0;x\\u0007\"\n"); },
                     {"config"}, 0, {}},
        // Port names that no open could take: refused before the registry is written, shown visibly.
        CHostileCase{"ConfigPortWithoutItsNumber", ConfiguredPort, {"config", "--port", "tcp://host"}, 2,
                     {"\"tcp://host\": the port number is missing (HOST:PORT)", "nothing was written"}},
        CHostileCase{"ConfigPortNumberOutOfRange", ConfiguredPort, {"config", "--port", "tcp://h:99999"}, 2,
                     {"\"tcp://h:99999\": the port must be a number from 1 to 65535"}},
        CHostileCase{"ConfigPortWithoutItsHost", ConfiguredPort, {"config", "--port", "rfc2217://:99"}, 2,
                     {"\"rfc2217://:99\": the host is missing"}},
        CHostileCase{"ConfigPortOfAnUnknownScheme", ConfiguredPort, {"config", "--port", "foo://x"}, 2,
                     {"\"foo://x\": not a network port that trevora knows", "rfc2217://HOST:PORT"}},
        CHostileCase{"ConfigPortWithAnEscape", ConfiguredPort, {"config", "--port", "/dev/tty\x1b[2J"}, 2,
                     {"\"/dev/tty\\x1b[2J\": a port name holds no control characters"}},
        CHostileCase{"ConfigNetworkPortWithAnEscape", ConfiguredPort, {"config", "--port", "tcp://h\x1b[2J:7000"}, 2,
                     {"\"tcp://h\\x1b[2J:7000\""}},
        CHostileCase{"EmptyMethodName", kNothing, {"method", "new", ""}, 2, {"cannot write method \"\"", "empty"}},
        CHostileCase{"HiddenMethodName", kNothing, {"method", "new", ".plasma"}, 2, {"its file would be hidden"}},
        CHostileCase{"MethodPathWithoutAName", kNothing, {"method", "new", "DIR/.tx500"}, 2,
                     {"cannot write method \"", "/.tx500\": its file's name, without .tx500, is not a method's name",
                      "the name is empty"}},
        CHostileCase{"MethodNameWithAnEscape", kNothing, {"method", "new", "a\x1b[2Jb"}, 2,
                     {"cannot write method \"a\\x1b[2Jb\"", "control character"}},
        CHostileCase{"SampleListWithAnEmptyMethod",
                     [](const std::string& f) { Write(f + "/empty.csv", "vial,method\n1,good\n2,\n"); },
                     {"--sim", "run", "DIR/empty.csv"}, 2, {"empty.csv:3", "the method is missing"}},
        // Long sample lists: checked as a stream, the fault named by its line before anything runs.
        CHostileCase{"LongSampleListWithAFaultAtTheEnd",
                     [](const std::string& f) { Write(f + "/long.csv", "vial,method\n" + Repeat("1,good\n", 50000) + "1,nosuch\n"); },
                     {"--sim", "run", "DIR/long.csv"}, 1, {"long.csv:50002", "nosuch"}},
        CHostileCase{"SampleListLineOfAMegabyte",
                     [](const std::string& f) { Write(f + "/wide.csv", "vial,method\n1," + std::string(1 << 20, 'g') + "\n"); },
                     {"--sim", "run", "DIR/wide.csv"}, 2, {"wide.csv:2", "longer than 4096 bytes"}},
        // Ports that are not serial devices.
        CHostileCase{"PortThatIsThePtyMaster", kNothing, {"--port", "/dev/ptmx", "stop"}, 4,
                     {"/dev/ptmx: not a serial port", "master side of a pseudo-terminal",
                      "name the serial device the sampler's cable is on"}},
        CHostileCase{"PortThatIsAFolder", kNothing, {"--port", "DIR/methods", "stop"}, 4,
                     {"methods: not a serial port (it is a folder)"}},
        CHostileCase{"PortThatIsARegularFile", kNothing, {"--port", "DIR/list.csv", "stop"}, 4,
                     {"list.csv: not a serial port"}}),
    [](const ::testing::TestParamInfo<CHostileCase>& tested) { return std::string(tested.param.pszName); });

}  // namespace
