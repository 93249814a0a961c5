/*
 * Turns the server's command line into a filled CSilaOptions, or into an exit status once the
 * reason has been written. CLI11 stores each value straight into the caller's struct, so an option
 * that is not given keeps the default set there. Rules that join two options are checked after the
 * parse, and the first one broken is the one reported. The listen address comes last: its host and
 * port are split off for the caller, while the unsplit text stays in m_sListen, which main hands
 * to gRPC.
 */
#include "sila/SilaOptions.h"

#include <CLI/CLI.hpp>

#include "cli/CommandLineValues.h"
#include "cli/StandardStreams.h"

#include <cstdio>
#include <regex>

namespace {

const char* const kDescription =
    "trevora-sila: a SiLA 2 server for a Talvane TX-500 autosampler, so that lab schedulers drive it over\n"
    "the network. It serves the SiLAService feature and the AutosamplerService feature (inject, stop, pulse,\n"
    "the sampler's state and current vial) over gRPC with TLS, and announces itself by DNS-SD (_sila._tcp).\n"
    "The sampler is the device of --port, else the Port of the registry key Inlets\\InletKernel\\Trevora,\n"
    "else the built-in simulated sampler.";

// Repeats what main does, so the two change together: the first line is main's printf after a
// successful listen, and statuses 2 to 5 are its kExitConfiguration, kExitNotSafe, kExitPort and
// kExitListen.
const char* const kFooter =
    "The first line on standard output is \"trevora-sila: listening on HOST:PORT (TLS)\" (or \"(plaintext)\").\n"
    "SIGINT, SIGTERM, SIGHUP or SIGQUIT stops a running injection, makes the sampler safe (output reset,\n"
    "rinse pump off, probe home) and ends the server with status 0; a signal ignored at start stays ignored.\n"
    "SIGTSTP (Ctrl-Z) cuts a running injection or pulse short in the same way, then suspends the server;\n"
    "continued (fg, bg), it serves again.\n"
    "Exit status 2: a bad command line or configuration, or a standard output that cannot be written; 3:\n"
    "after the signal the sampler could not be made safe (the message says what may be left set); 4: the\n"
    "sampler's port could not be opened; 5: the server could not listen.\n"
    "Configuration folder (--config): server-uuid, server-name, server.crt and server.key (made at first\n"
    "start when absent), ca.crt (optional: the CA announced for a certificate of your own).\n"
    "Environment: TREVORA_REGISTRY, TREVORA_METHODS, XDG_CONFIG_HOME. docs/sila.md (installed as\n"
    "share/doc/trevora/sila.md) describes the features, the certificates and the announcement.";

}  // namespace

// Writes *pHost and *pPort only on success and *pError only on failure. "[::1]:50052" gives the
// host "[::1]", brackets kept, and the port 50052; "::1:50052" is refused, because a host without
// brackets may hold no colon.
bool SplitListenAddress(const std::string& sListen, std::string* pHost, int* pPort, std::string* pError) {
  static const std::regex s_form(R"((\[[0-9A-Fa-f:.]+\]|[^:\[\]\s]+):([0-9]{1,5}))");
  std::smatch match;
  // The pattern has to match first: its limit of five digits keeps std::stoi from overflowing.
  // Five digits still allow 65536 to 99999, which the comparison refuses.
  if (!std::regex_match(sListen, match, s_form) || std::stoi(match[2].str()) > 65535) {
    *pError = "--listen " + sListen + ": give HOST:PORT, for example 127.0.0.1:50052, 0.0.0.0:50052 or [::1]:50052 (port 0: any free port)";
    return false;
  }
  *pHost = match[1].str();
  *pPort = std::stoi(match[2].str());
  return true;
}

// Options are declared first, then parsed, then checked against each other. pOptions may be partly
// filled when the result is not -1, so the caller uses it only after -1.
int ParseSilaOptions(int argc, char** argv, CSilaOptions* pOptions) {
  CLI::App app(kDescription, "trevora-sila");
  app.footer(kFooter);
  app.set_version_flag("--version", "trevora-sila " TREVORA_VERSION);
  app.get_formatter()->column_width(24);
  // The option objects of --port and --sim are kept because the checks below ask whether each was
  // given, which the stored values alone do not tell.
  CLI::Option* pPort = app.add_option("--port", pOptions->m_sPort, "the sampler's port: /dev/ttyUSB0, a /dev/serial/by-id name, ...")
                           ->type_name("DEVICE");
  CLI::Option* pSim = app.add_flag("--sim", pOptions->m_bSimulator, "use the built-in simulated sampler, whatever the registry says");
  // main reads an empty name as "not given" and would leave TREVORA_REGISTRY as it was, so an
  // empty value has to be caught here. The same goes for --methods and --config.
  app.add_option("--registry", pOptions->m_sRegistry, "the registry file (instead of $TREVORA_REGISTRY)")
      ->check(NotEmpty("the registry file's name"))
      ->type_name("FILE");
  app.add_option("--methods", pOptions->m_sMethods, "the methods folder (instead of $TREVORA_METHODS)")
      ->check(NotEmpty("the methods folder's name"))
      ->type_name("DIR");
  app.add_option("--listen", pOptions->m_sListen, "where the server listens; default 127.0.0.1:50052 (this machine only)")
      ->type_name("HOST:PORT");
  app.add_option("--config", pOptions->m_sConfigFolder,
                 "the configuration folder; default $XDG_CONFIG_HOME/trevora/sila, else ~/.config/trevora/sila")
      ->check(NotEmpty("the configuration folder's name"))
      ->type_name("DIR");
  app.add_option("--cert", pOptions->m_sCertificate,
                 "the server's certificate (PEM) instead of the configuration folder's")
      ->check(NotEmpty("the certificate file's name"))
      ->type_name("FILE");
  app.add_option("--key", pOptions->m_sKey, "the private key of --cert (PEM, unencrypted)")
      ->check(NotEmpty("the key file's name"))
      ->type_name("FILE");
  app.add_option("--ca", pOptions->m_sCa, "the CA of --cert, announced by DNS-SD for clients that do not trust it yet")
      ->check(NotEmpty("the CA file's name"))
      ->type_name("FILE");
  app.add_option("--vendor-url", pOptions->m_sVendorUrl, "the URL the server gives as its vendor's")->type_name("URL");
  app.add_flag("--insecure", pOptions->m_bInsecure, "plaintext, no TLS: only for a trusted network; the server warns");
  app.add_flag("--no-discovery", pOptions->m_bNoDiscovery, "no DNS-SD announcement (it is on by default)");
  app.add_option(
         "--max-calls", pOptions->m_nMaxCalls,
         "calls served at a time (16 to 100000), response streams included; more are refused (RESOURCE_EXHAUSTED). "
         "Default 200")
      ->type_name("N")
      ->transform(DecimalNumber(16, 100000, "from 16 to 100000"));
  // main multiplies this by 1000 in an int: the upper limit gives 86400000 ms, which fits. The 20
  // s in the text is main's cap on the ping timeout; with --keepalive 5 the timeout is 5 s as
  // well.
  app.add_option("--keepalive", pOptions->m_nKeepaliveSeconds,
                 "seconds after which a silent client connection is pinged (1 to 86400); one that does not answer "
                 "within 20 s, or the same time when shorter, is closed with its calls and streams. Default 60")
      ->type_name("SECONDS")
      ->transform(DecimalNumber(1, 86400, "from 1 to 86400"));
  app.add_flag("--verbose", pOptions->m_bVerbose, "say on standard error when each response stream opens and closes");
  try {
    // CLI11 reads a vector of arguments from its back, so ArgumentsToParse has to deliver them
    // last first. It is called inside the try so that a ParseError from it ends in status 2 too.
    std::vector<std::string> vecArguments = ArgumentsToParse(app, argc, argv);
    app.parse(vecArguments);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version as exceptions with exit code 0; app.exit prints their
    // text. The flush then finds out whether it could be written, and a failure turns the 0 into
    // 2.
    if (error.get_exit_code() == 0) {  // --help, --version
      app.exit(error);
      return FlushStandardOutput("trevora-sila") ? 0 : 2;
    }
    std::fprintf(stderr, "trevora-sila: ");
    app.exit(error);
    // The code that app.exit returns is dropped, because the footer promises 2 for every bad
    // command line.
    return 2;
  }
  std::string sError;
  if (pSim->count() > 0 && pPort->count() > 0) {
    sError = "--sim and --port exclude each other: the simulator or the device, not both";
  } else if (pPort->count() > 0 && pOptions->m_sPort.empty()) {
    sError = "--port needs a device, e.g. --port /dev/ttyUSB0";
  } else if (pOptions->m_bInsecure && (!pOptions->m_sCertificate.empty() || !pOptions->m_sKey.empty())) {
    sError = "--insecure and --cert/--key exclude each other: plaintext or TLS, not both";
  } else if (!pOptions->m_sVendorUrl.empty() && !std::regex_match(pOptions->m_sVendorUrl, std::regex("https?://.+"))) {
    sError = "--vendor-url " + pOptions->m_sVendorUrl + ": give an http:// or https:// URL";
  } else {
    // The result can be ignored because a failure fills sError, tested next. The default address
    // passes through here too, so host and port are set on every run that returns -1.
    SplitListenAddress(pOptions->m_sListen, &pOptions->m_sListenHost, &pOptions->m_nListenPort, &sError);
  }
  if (!sError.empty()) {
    std::fprintf(stderr, "trevora-sila: %s\n", sError.c_str());
    return 2;
  }
  return -1;
}
