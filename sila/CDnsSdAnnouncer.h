// Announces the server by DNS-SD through the Avahi daemon: one service of type "_sila._tcp",
// named by the server UUID, with its TXT entries. Without a daemon (or a system bus) it says so
// once and carries on; it announces as soon as a daemon appears. One object for the server's
// life, owned by main; Start, SetTxt and Stop from any thread, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

struct CServiceAnnouncement {
  std::string m_sInstance;  // the server UUID
  uint16_t m_nPort = 0;
  std::vector<std::string> m_vecTxt;  // "key=value", each cut to 255 bytes
};

// The TXT entries: the SiLA version, the server's name and description, and the CA that
// clients need (PEM, one line an entry: ca0, ca1, ...) when it is not one they trust anyway.
std::vector<std::string> MakeSilaTxt(const std::string& sName, const std::string& sDescription, const std::string& sCaPem);

class CDnsSdAnnouncer {
 public:
  CDnsSdAnnouncer() = default;
  ~CDnsSdAnnouncer();
  CDnsSdAnnouncer(const CDnsSdAnnouncer&) = delete;
  CDnsSdAnnouncer& operator=(const CDnsSdAnnouncer&) = delete;

  void Start(const CServiceAnnouncement& announcement);
  // New TXT entries (a new server name) for the running announcement.
  void SetTxt(const std::vector<std::string>& vecTxt);
  // Withdraws the announcement and stops the Avahi thread.
  void Stop();

  // Avahi's callbacks; they run on the Avahi thread with its lock held.
  void OnClientState(AvahiClient* pClient, int nState);
  void OnGroupState(AvahiEntryGroup* pGroup, int nState);

 private:
  void Announce(AvahiClient* pClient);
  void Warn(const std::string& sText);
  bool ConnectClient();

  std::mutex m_lock;
  CServiceAnnouncement m_announcement;
  AvahiThreadedPoll* m_pPoll = nullptr;
  AvahiClient* m_pClient = nullptr;
  AvahiEntryGroup* m_pGroup = nullptr;
  bool m_bWarned = false;
};
