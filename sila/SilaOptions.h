// The command line of trevora-sila: where the sampler is (as the trevora program has it), where
// the server listens, its TLS material and configuration folder. Main thread only.
#pragma once

#include <string>

struct CSilaOptions {
  std::string m_sPort;
  bool m_bSimulator = false;
  std::string m_sRegistry;
  std::string m_sMethods;
  std::string m_sListen = "127.0.0.1:50052";
  std::string m_sListenHost;  // m_sListen split
  int m_nListenPort = 0;
  std::string m_sConfigFolder;
  std::string m_sCertificate;
  std::string m_sKey;
  std::string m_sCa;
  std::string m_sVendorUrl;
  bool m_bInsecure = false;
  bool m_bVerbose = false;
  bool m_bNoDiscovery = false;
  int m_nMaxCalls = 200;  // calls served at a time, response streams included
  int m_nKeepaliveSeconds = 60;  // a client connection silent this long is asked whether it is still there
};

// -1 when the server is to run; otherwise the exit status (0 after --help or --version, 2 for a
// bad command line, with the message already written).
int ParseSilaOptions(int argc, char** argv, CSilaOptions* pOptions);

// "HOST:PORT" or "[IPv6]:PORT", PORT 0 to 65535 (0: any free port); false with the reason.
bool SplitListenAddress(const std::string& sListen, std::string* pHost, int* pPort, std::string* pError);
