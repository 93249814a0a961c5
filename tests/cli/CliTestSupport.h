// The fixture of the trevora program's tests: a folder of its own with the registry file, the
// methods folder and a home, method files written into it, the program run as a child process
// in that environment, and the simulated sampler as a separate trevora-sim process whose
// transcript says what it received. One per test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "support/MethodFiles.h"
#include "support/ScopedTempDir.h"
#include "support/SimulatorProcess.h"

// The rack types of the methods these tests write unless a test sets its own: racks of 21, 40,
// 60 and 90 positions, 211 vials in all.
inline constexpr std::array<int, 4> kCliRackTypes = {0, 2, 3, 4};

// Prints one line an event: its name, then name=value for every member but "t_ms" and "schema",
// sorted; fails (exit 1, naming the line) on a line that is not a JSON object with "event", the
// integer "schema" 1 and an integer "t_ms".
inline constexpr const char* kJsonEventsScript = R"(
import json, sys
for n, line in enumerate(open(sys.argv[1], encoding='utf-8'), 1):
    try:
        o = json.loads(line)
    except Exception as e:
        print('not JSON, line %d: %r (%s)' % (n, line, e)); sys.exit(1)
    if not isinstance(o, dict) or 'event' not in o or type(o.get('t_ms')) is not int or o.get('schema') != 1:
        print('not an event, line %d: %r' % (n, line)); sys.exit(1)
    print('\t'.join([o['event']] + ['%s=%s' % (k, str(o[k]).replace('\n', '\\n')) for k in sorted(o) if k not in ('event', 't_ms', 'schema')]))
)";

// The lines the simulator received, without their carriage return, from its transcript file.
inline constexpr const char* kTranscriptScript = R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if o['dir'] == 'rx':
        print(o['text'].rstrip('\r'))
)";

// The sampler's state at the end, replayed from the simulator's transcript: every line it
// answered "OK:" acted on, as the simulator itself acts on them. Prints one line:
// "aux=0 pump=0 down=0 home=1".
inline constexpr const char* kSamplerStateScript = R"(
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]
aux = pump = down = home = False
pending = None
for e in entries:
    if e['dir'] == 'rx':
        pending = e['text'].rstrip('\r')
    elif pending is not None:
        if e['text'].rstrip('\r\n') == 'OK:':
            c = pending
            if c == 'SET AUX=1': aux = True
            elif c == 'RES AUX=1': aux = False
            elif c == 'RINSE': pump = True
            elif c == 'PUMP OFF': pump = False
            elif c.startswith('DOWN='): down = True; home = False
            elif c == 'UP': down = False
            elif c == 'HOME': down = False; home = True
            elif c.startswith('POS=') or c.startswith('STD='): home = False
        pending = None
print('aux=%d pump=%d down=%d home=%d' % (aux, pump, down, home))
)";

// Validates each line of the file against the schema; prints "ok EVENTS" or the first fault.
// Debian's own python3: the jsonschema module is a Debian package.
inline constexpr const char* kValidateJsonScript = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding='utf-8'))
validator = jsonschema.Draft7Validator(schema)
events = []
for n, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):
    o = json.loads(line)
    errors = sorted(validator.iter_errors(o), key=lambda e: list(e.path))
    if errors:
        print('line %d: %s: %s' % (n, errors[0].message, line.strip())); sys.exit(1)
    events.append(o['event'])
if not events or events[-1] != 'result' or events.count('result') != 1:
    print('the stream does not end with its one result: %s' % events); sys.exit(1)
print('ok exit_code=%d %s' % (o['exit_code'], ' '.join(events)))
)";

class CliTest : public ::testing::Test {
 protected:
  std::string Folder() const { return m_folder.GetPath(); }
  std::string RegistryFile() const { return m_folder.FilePath("registry.toml"); }
  std::string MethodsFolder() const { return m_folder.FilePath("methods"); }
  std::string Path(const std::string& strName) const { return m_folder.FilePath(strName); }

  CChildEnvironment Environment() const {
    CChildEnvironment environment;
    environment.Set("TREVORA_REGISTRY", RegistryFile());
    environment.Set("TREVORA_METHODS", MethodsFolder());
    environment.Set("HOME", m_folder.FilePath("home"));
    environment.Set("XDG_CONFIG_HOME", std::nullopt);
    environment.Set("XDG_DATA_HOME", std::nullopt);
    environment.Set("NO_COLOR", std::nullopt);
    return environment;
  }

  CCliResult Trevora(const std::vector<std::string>& args, int nTimeoutMs = 60000) const {
    return RunProgram(TrevoraPath(), args, Environment(), nTimeoutMs);
  }
  CCliResult Trevora(const std::vector<std::string>& args, const CChildEnvironment& environment,
                     int nTimeoutMs = 60000) const {
    return RunProgram(TrevoraPath(), args, environment, nTimeoutMs);
  }

  void WriteText(const std::string& strPath, const std::string& strText) const {
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file << strText;
  }

  void WriteMethod(const std::string& strName, const CMethodFileSettings& m) const {
    WriteMethodFile(MethodsFolder(), strName, m);
  }

  // Starts trevora-sim with its transcript in the test folder; the device path.
  std::string StartSimulator(SimulatorProcess& simulator, std::vector<std::string> args = {}) const {
    args.push_back("--transcript");
    args.push_back(TranscriptFile());
    std::string strError;
    EXPECT_TRUE(simulator.Start(args, &strError)) << strError;
    return simulator.GetDevicePath();
  }
  std::string TranscriptFile() const { return m_folder.FilePath("transcript.jsonl"); }

  std::vector<std::string> ReceivedLines() const {
    const CCliResult result = RunPython(kTranscriptScript, {TranscriptFile()});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    return result.OutLines();
  }

  // The simulator's final state as its transcript leaves it ("aux=0 pump=0 down=0 home=1").
  std::string FinalSamplerState() const {
    const CCliResult result = RunPython(kSamplerStateScript, {TranscriptFile()});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    return result.OutLines().empty() ? std::string() : result.OutLines().front();
  }

  // The events of JSON output, one "event\tname=value..." line each; a failure when a line is not one.
  std::vector<std::string> JsonEvents(const std::string& strOutput) const {
    const std::string strFile = m_folder.FilePath("events.jsonl");
    WriteText(strFile, strOutput);
    const CCliResult result = RunPython(kJsonEventsScript, {strFile});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    return result.OutLines();
  }

  // The JSON output checked against docs/trevora-json.schema.json, line by line, and that it ends
  // with its one result: "ok exit_code=N EVENTS..." in strOut and exit 0, or the first fault.
  CCliResult ValidateJsonStream(const std::string& strOutput) const {
    const std::string strFile = m_folder.FilePath("stream.jsonl");
    WriteText(strFile, strOutput);
    return RunProgram("/usr/bin/python3",
                      {"-c", kValidateJsonScript, std::string(TREVORA_SOURCE_DIR) + "/docs/trevora-json.schema.json",
                       strFile},
                      CChildEnvironment());
  }

  // Starts the trevora program, to be signalled while it runs and finished later.
  bool StartTrevora(CCliChild& child, const std::vector<std::string>& args,
                    const CChildOutput& output = CChildOutput()) const {
    return child.Start(TrevoraPath(), args, Environment(), output);
  }

  // Waits until the simulator has received strLine nTimes in all (its transcript says so); false
  // when it has not within nTimeoutMs.
  bool WaitForReceived(const std::string& strLine, int nTimes = 1, int nTimeoutMs = 20000) const {
    const std::string strEntry = "\"dir\":\"rx\",\"text\":\"" + strLine + "\\r\"";
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (std::chrono::steady_clock::now() < tDeadline) {
      const std::string strTranscript = ReadWholeFile(TranscriptFile());
      int nSeen = 0;
      for (std::size_t nAt = strTranscript.find(strEntry); nAt != std::string::npos;
           nAt = strTranscript.find(strEntry, nAt + 1)) {
        ++nSeen;
      }
      if (nSeen >= nTimes) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The registry file's Port, as the registry library would read it, or "(none)".
  std::string RegistryPort() const {
    const CCliResult result = RunPython(R"(
import sys, tomllib
try:
    data = tomllib.load(open(sys.argv[1], 'rb'))
except FileNotFoundError:
    data = {}
print(data.get('Inlets', {}).get('InletKernel', {}).get('Trevora', {}).get('Port', '(none)'))
)",
                                        {RegistryFile()});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    return result.OutLines().empty() ? std::string() : result.OutLines().front();
  }

 private:
  ScopedTempDir m_folder{"trevora-cli"};
};

inline bool Contains(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

inline std::vector<std::string> Filter(const std::vector<std::string>& lines, const std::string& strPrefix) {
  std::vector<std::string> out;
  for (const std::string& strLine : lines) {
    if (strLine.rfind(strPrefix, 0) == 0) {
      out.push_back(strLine);
    }
  }
  return out;
}
