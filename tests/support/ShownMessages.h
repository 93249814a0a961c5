// What the user would be shown: a message-box handler that records each message (any thread)
// and answers IDOK, installed for the object's life; the handler before it comes back after.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/hostsupport/HostSupport.h"

struct CShownMessage {
  std::string strText;
  UINT nFlags;
};

class CShownMessages {
 public:
  CShownMessages()
      : m_previous(SetMessageBoxHandler([this](const CString& strText, UINT nFlags) {
          std::lock_guard lock(m_mutex);
          m_messages.push_back({strText.GetString(), nFlags});
          return static_cast<long>(IDOK);
        })) {}
  ~CShownMessages() { SetMessageBoxHandler(m_previous); }

  CShownMessages(const CShownMessages&) = delete;
  CShownMessages& operator=(const CShownMessages&) = delete;

  std::vector<CShownMessage> All() {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }
  size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_messages.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<CShownMessage> m_messages;
  MessageBoxHandler m_previous;
};
