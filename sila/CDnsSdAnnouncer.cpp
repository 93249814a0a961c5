/*
 * Publishes one DNS-SD service through the Avahi client library and keeps it published as the
 * daemon or the host name comes and goes. Start creates the event loop, then the client, then the
 * thread; from there Avahi's state callbacks drive the work, and Announce fills and commits the
 * entry group once the client runs. The callbacks must not take m_lock: Start holds it while the
 * first one may run, and Stop holds it while it waits for the Avahi thread to end.
 */
#include "sila/CDnsSdAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <cstdio>

namespace {

constexpr const char* kServiceType = "_sila._tcp";
// A DNS TXT string is stored behind a single length byte, so no longer entry fits.
constexpr size_t kMaxTxtEntry = 255;

// pUser is the announcer handed over when the client was created. The state travels as an int
// because the header declares Avahi's structs but not its enums.
extern "C" void OnClientCallback(AvahiClient* pClient, AvahiClientState eState, void* pUser) {
  static_cast<CDnsSdAnnouncer*>(pUser)->OnClientState(pClient, static_cast<int>(eState));
}

extern "C" void OnGroupCallback(AvahiEntryGroup* pGroup, AvahiEntryGroupState eState, void* pUser) {
  static_cast<CDnsSdAnnouncer*>(pUser)->OnGroupState(pGroup, static_cast<int>(eState));
}

// The caller owns the list and frees it; no entries give nullptr, which Avahi reads as an empty
// list.
AvahiStringList* MakeStringList(const std::vector<std::string>& vecTxt) {
  AvahiStringList* pList = nullptr;
  // Avahi sends the list back to front; built in reverse, the entries go out in their order.
  for (auto it = vecTxt.rbegin(); it != vecTxt.rend(); ++it) {
    pList = avahi_string_list_add_arbitrary(pList, reinterpret_cast<const uint8_t*>(it->data()), it->size());
  }
  return pList;
}

}  // namespace

std::vector<std::string> MakeSilaTxt(const std::string& sName, const std::string& sDescription, const std::string& sCaPem) {
  std::vector<std::string> vecTxt = {"version=1.0", "server_name=" + sName, "description=" + sDescription};
  size_t nLine = 0;
  size_t nAt = 0;
  while (nAt < sCaPem.size()) {
    size_t nEnd = sCaPem.find('\n', nAt);
    if (nEnd == std::string::npos) {
      nEnd = sCaPem.size();
    }
    std::string sLine = sCaPem.substr(nAt, nEnd - nAt);
    if (!sLine.empty() && sLine.back() == '\r') {
      sLine.pop_back();
    }
    // Blank lines take no number, so the keys run without a gap: "A\r\n\r\nB" gives ca0=A and
    // ca1=B.
    if (!sLine.empty()) {
      vecTxt.push_back("ca" + std::to_string(nLine++) + "=" + sLine);
    }
    nAt = nEnd + 1;
  }
  for (std::string& sEntry : vecTxt) {
    if (sEntry.size() > kMaxTxtEntry) {
      // Cut before a character, never inside one (a byte 10xxxxxx continues the one before):
      // a name of letters outside ASCII stays UTF-8 that a browser can decode.
      size_t nCut = kMaxTxtEntry;
      // sEntry[nCut] is the first byte dropped. "server_name=" (12 bytes) with 122 two-byte
      // letters is 256 bytes; byte 255 continues the last letter, so nCut falls to 254 and that
      // letter goes whole.
      while (nCut > 0 && (static_cast<unsigned char>(sEntry[nCut]) & 0xc0) == 0x80) {
        --nCut;
      }
      sEntry.resize(nCut);
    }
  }
  return vecTxt;
}

CDnsSdAnnouncer::~CDnsSdAnnouncer() { Stop(); }

// One warning for the object's life: the first silences all later ones, whatever their text.
void CDnsSdAnnouncer::Warn(const std::string& sText) {
  if (!m_bWarned) {
    m_bWarned = true;
    std::fprintf(stderr, "trevora-sila: warning: %s\n", sText.c_str());
    std::fflush(stderr);
  }
}

// Avahi may call OnClientState from inside avahi_client_new, before m_pClient is set; that is why
// the callbacks work with the pClient they are given.
bool CDnsSdAnnouncer::ConnectClient() {
  int nError = 0;
  // With NO_FAIL the client waits for a daemon that is not there yet instead of failing.
  m_pClient = avahi_client_new(avahi_threaded_poll_get(m_pPoll), AVAHI_CLIENT_NO_FAIL, OnClientCallback, this, &nError);
  if (m_pClient == nullptr) {
    Warn(std::string("not announced by DNS-SD: ") + avahi_strerror(nError) + " (no Avahi daemon or system bus); serving all the same");
    return false;
  }
  return true;
}

void CDnsSdAnnouncer::Start(const CServiceAnnouncement& announcement) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_announcement = announcement;
  m_pPoll = avahi_threaded_poll_new();
  if (m_pPoll == nullptr) {
    Warn("not announced by DNS-SD: cannot start the Avahi event loop");
    return;
  }
  // A null m_pPoll is what tells SetTxt and Stop that nothing runs, so each failure path here
  // clears it.
  if (!ConnectClient()) {
    avahi_threaded_poll_free(m_pPoll);
    m_pPoll = nullptr;
    return;
  }
  if (avahi_threaded_poll_start(m_pPoll) < 0) {
    Warn("not announced by DNS-SD: cannot start the Avahi thread");
    avahi_client_free(m_pClient);
    m_pClient = nullptr;
    avahi_threaded_poll_free(m_pPoll);
    m_pPoll = nullptr;
  }
}

void CDnsSdAnnouncer::Announce(AvahiClient* pClient) {
  if (m_pGroup == nullptr) {
    m_pGroup = avahi_entry_group_new(pClient, OnGroupCallback, this);
    if (m_pGroup == nullptr) {
      Warn(std::string("not announced by DNS-SD: ") + avahi_strerror(avahi_client_errno(pClient)));
      return;
    }
  }
  // A group that still holds the service needs no second add. OnClientState empties it by a reset
  // when the host name changes, and the next running state fills it again.
  if (!avahi_entry_group_is_empty(m_pGroup)) {
    return;
  }
  AvahiStringList* pTxt = MakeStringList(m_announcement.m_vecTxt);
  // Null domain and host stand for Avahi's defaults: the default domain and this machine's own
  // name.
  int nResult = avahi_entry_group_add_service_strlst(m_pGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                                     m_announcement.m_sInstance.c_str(), kServiceType, nullptr, nullptr,
                                                     m_announcement.m_nPort, pTxt);
  avahi_string_list_free(pTxt);
  // Nothing is published before the commit, which makes sense only after a successful add.
  if (nResult >= 0) {
    nResult = avahi_entry_group_commit(m_pGroup);
  }
  if (nResult < 0) {
    Warn(std::string("not announced by DNS-SD: ") + avahi_strerror(nResult));
  }
}

void CDnsSdAnnouncer::OnClientState(AvahiClient* pClient, int nState) {
  switch (static_cast<AvahiClientState>(nState)) {
    case AVAHI_CLIENT_S_RUNNING:
      Announce(pClient);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name is changing; the service goes out again once the client runs.
      if (m_pGroup != nullptr) {
        avahi_entry_group_reset(m_pGroup);
      }
      break;
    case AVAHI_CLIENT_CONNECTING:
      Warn("no Avahi daemon: not announced by DNS-SD until one runs");
      break;
    case AVAHI_CLIENT_FAILURE:
      if (avahi_client_errno(pClient) == AVAHI_ERR_DISCONNECTED) {
        // The daemon went away: start again and wait for the next one.
        m_pGroup = nullptr;
        // This frees the group too, so m_pGroup is cleared: ConnectClient may re-enter
        // OnClientState at once, and Announce would otherwise use the dead group.
        avahi_client_free(pClient);
        m_pClient = nullptr;
        ConnectClient();
      } else {
        Warn(std::string("not announced by DNS-SD: ") + avahi_strerror(avahi_client_errno(pClient)));
      }
      break;
  }
}

void CDnsSdAnnouncer::OnGroupState(AvahiEntryGroup* pGroup, int nState) {
  if (static_cast<AvahiEntryGroupState>(nState) == AVAHI_ENTRY_GROUP_COLLISION ||
      static_cast<AvahiEntryGroupState>(nState) == AVAHI_ENTRY_GROUP_FAILURE) {
    Warn(std::string("DNS-SD announcement failed: ") +
         avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(pGroup))));
  }
}

void CDnsSdAnnouncer::SetTxt(const std::vector<std::string>& vecTxt) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Kept even when no group exists yet, since Announce takes its entries from here once the client
  // runs.
  m_announcement.m_vecTxt = vecTxt;
  if (m_pPoll == nullptr) {
    return;
  }
  // The callbacks change m_pGroup on the Avahi thread, so it is read under Avahi's lock. The order
  // is m_lock first, then this one.
  avahi_threaded_poll_lock(m_pPoll);
  if (m_pGroup != nullptr && !avahi_entry_group_is_empty(m_pGroup)) {
    AvahiStringList* pTxt = MakeStringList(vecTxt);
    // Interface, protocol, name, type and domain must equal those given in Announce, or Avahi does
    // not find the service to update.
    avahi_entry_group_update_service_txt_strlst(m_pGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                                m_announcement.m_sInstance.c_str(), kServiceType, nullptr, pTxt);
    avahi_string_list_free(pTxt);
  }
  avahi_threaded_poll_unlock(m_pPoll);
}

void CDnsSdAnnouncer::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_pPoll == nullptr) {
    return;
  }
  // Waits for the thread to end, so it must not be called with Avahi's lock held or from a
  // callback. After it no callback runs, and the rest needs no Avahi lock.
  avahi_threaded_poll_stop(m_pPoll);
  // Freeing the client frees its groups and withdraws what they announced.
  if (m_pClient != nullptr) {
    avahi_client_free(m_pClient);
  }
  m_pClient = nullptr;
  m_pGroup = nullptr;
  // The loop goes last, because the client has its watches registered in it.
  avahi_threaded_poll_free(m_pPoll);
  m_pPoll = nullptr;
}
