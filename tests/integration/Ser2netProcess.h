// The real ser2net (the Debian package) as a child process of a test, in front of a device,
// with the configuration of tests/integration/ser2net.yaml: raw TCP and RFC 2217 on two free
// ports of 127.0.0.1. Its output goes to a log file in the folder given. The object owns the
// child: its destructor kills one still running. One thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "serialport/LoopbackServer.h"

#ifndef TREVORA_SOURCE_DIR
#error "Ser2netProcess.h needs TREVORA_SOURCE_DIR, which trevora_test() defines"
#endif

extern char** environ;

class CSer2netProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/ser2net";

  static bool IsInstalled() { return ::access(kProgram, X_OK) == 0; }

  CSer2netProcess() = default;
  ~CSer2netProcess() { Kill(SIGKILL); }
  CSer2netProcess(const CSer2netProcess&) = delete;
  CSer2netProcess& operator=(const CSer2netProcess&) = delete;

  // Starts ser2net for the device at the line settings ("9600n81"); true once both ports
  // listen, else false with the reason.
  bool Start(const std::string& strDevice, const std::string& strLine, const std::string& strFolder,
             std::string& strError) {
    m_nTcpPort = FreePort();
    m_nRfc2217Port = FreePort();
    std::ifstream templateFile(std::string(TREVORA_SOURCE_DIR) + "/tests/integration/ser2net.yaml");
    std::stringstream text;
    text << templateFile.rdbuf();
    std::string strConfig = text.str();
    Replace(strConfig, "@DEVICE@", strDevice);
    Replace(strConfig, "@LINE@", strLine);
    Replace(strConfig, "@TCP_PORT@", std::to_string(m_nTcpPort));
    Replace(strConfig, "@RFC2217_PORT@", std::to_string(m_nRfc2217Port));
    const std::string strConfigPath = strFolder + "/ser2net.yaml";
    std::ofstream(strConfigPath, std::ios::trunc) << strConfig;
    m_strLog = strFolder + "/ser2net.log";

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, m_strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // -n: in the foreground; -d: its messages to the log.
    const char* argv[] = {kProgram, "-n", "-d", "-c", strConfigPath.c_str(), nullptr};
    const int nSpawn = ::posix_spawn(&m_nPid, kProgram, &actions, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (nSpawn != 0) {
      m_nPid = 0;
      strError = std::string("cannot start ") + kProgram;
      return false;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(IsListening(m_nTcpPort) && IsListening(m_nRfc2217Port))) {
      int nStatus = 0;
      if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
        m_nPid = 0;
        strError = "ser2net ended at its start: " + Log();
        return false;
      }
      if (std::chrono::steady_clock::now() > giveUp) {
        strError = "ser2net did not listen within 10 s: " + Log();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  unsigned TcpPort() const { return m_nTcpPort; }
  unsigned Rfc2217Port() const { return m_nRfc2217Port; }
  std::string Log() const {
    std::ifstream file(m_strLog);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Sends the signal and reaps the child.
  void Kill(int nSignal) {
    if (m_nPid > 0) {
      ::kill(m_nPid, nSignal);
      ::waitpid(m_nPid, nullptr, 0);
      m_nPid = 0;
    }
  }

 private:
  static void Replace(std::string& strText, const std::string& strWhat, const std::string& strWith) {
    for (size_t at = strText.find(strWhat); at != std::string::npos; at = strText.find(strWhat, at + strWith.size())) {
      strText.replace(at, strWhat.size(), strWith);
    }
  }

  // A port of 127.0.0.1 nobody listens on now (the kernel's choice).
  static unsigned FreePort() {
    const CLoopbackServer probe;
    return probe.Port();
  }

  // Whether something listens on the port of 127.0.0.1 (/proc/net/tcp, state 0A), found
  // without connecting, since a connection would make ser2net open the device.
  static bool IsListening(unsigned nPort) {
    std::ifstream file("/proc/net/tcp");
    std::string strLine;
    char arWanted[32];
    std::snprintf(arWanted, sizeof arWanted, "0100007F:%04X", nPort);
    while (std::getline(file, strLine)) {
      std::istringstream fields(strLine);
      std::string strSlot, strLocal, strRemote, strState;
      fields >> strSlot >> strLocal >> strRemote >> strState;
      if (strLocal == arWanted && strState == "0A") {
        return true;
      }
    }
    return false;
  }

  pid_t m_nPid = 0;
  unsigned m_nTcpPort = 0;
  unsigned m_nRfc2217Port = 0;
  std::string m_strLog;
};
