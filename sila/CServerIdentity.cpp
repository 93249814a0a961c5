#include "sila/CServerIdentity.h"

#include <cstdio>
#include <stdexcept>
#include <sys/random.h>
#include <utility>

#include "platform/fileaccess/TextChecks.h"
#include "sila/ConfigFolder.h"

namespace {

constexpr const char* kUuidFile = "/server-uuid";
constexpr const char* kNameFile = "/server-name";

// A name written by hand (echo Bay3 > server-name) ends in the editor's line end, which is no
// part of the name: one is taken off.
std::string WithoutOneLineEnd(std::string sText) {
  if (!sText.empty() && sText.back() == '\n') {
    sText.pop_back();
    if (!sText.empty() && sText.back() == '\r') {
      sText.pop_back();
    }
  }
  return sText;
}

std::string WithoutLineEnd(std::string sText) {
  while (!sText.empty() && (sText.back() == '\n' || sText.back() == '\r')) {
    sText.pop_back();
  }
  return sText;
}

}  // namespace

bool CServerIdentity::IsUuidText(const std::string& sText) {
  if (sText.size() != 36) {
    return false;
  }
  for (size_t nAt = 0; nAt < sText.size(); ++nAt) {
    const char c = sText[nAt];
    const bool bDash = nAt == 8 || nAt == 13 || nAt == 18 || nAt == 23;
    if (bDash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string CServerIdentity::MakeUuid() {
  unsigned char bytes[16];
  size_t nGot = 0;
  while (nGot < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + nGot, sizeof bytes - nGot, 0);
    if (n < 0) {
      throw std::runtime_error("cannot read random bytes for a UUID");
    }
    nGot += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

bool CServerIdentity::Open(const std::string& sFolder, const CServerFacts& facts, std::string* pError) {
  m_sFolder = sFolder;
  m_facts = facts;
  if (!MakeFolder(sFolder, pError)) {
    return false;
  }
  std::string sText;
  const std::string sUuidPath = sFolder + kUuidFile;
  if (ReadWholeFile(sUuidPath, kServerUuidInput, &sText, pError)) {
    m_sUuid = WithoutLineEnd(sText);
    if (!IsUuidText(m_sUuid)) {
      *pError = sUuidPath + " does not hold a server UUID (36 lower-case characters, 8-4-4-4-12 hexadecimal digits); "
                            "mend it, or remove it to have a new one made";
      return false;
    }
  } else if (!pError->empty()) {
    return false;
  } else {
    m_sUuid = MakeUuid();
    if (!WriteFileAtomically(sUuidPath, m_sUuid + "\n", 0644, pError)) {
      return false;
    }
  }
  m_sName = facts.m_sType;
  const std::string sNamePath = sFolder + kNameFile;
  if (ReadWholeFile(sNamePath, kServerNameInput, &sText, pError)) {
    // A client can be sent only UTF-8 text: it cannot read a name of other bytes at all.
    if (const size_t nBad = FindInvalidUtf8(sText); nBad != std::string::npos) {
      *pError = sNamePath + " does not hold a server name: byte " + std::to_string(nBad + 1) +
                " is not UTF-8 (SetServerName keeps the name as UTF-8 text); mend it, or remove it to have the name " +
                facts.m_sType;
      return false;
    }
    sText = WithoutOneLineEnd(std::move(sText));
    if (const size_t nCharacters = CountUtf8Characters(sText); nCharacters > kMaxNameCharacters) {
      *pError = sNamePath + " does not hold a server name: it has " + std::to_string(nCharacters) +
                " characters, and a server name may have at most " + std::to_string(kMaxNameCharacters) +
                "; mend it, or remove it to have the name " + facts.m_sType;
      return false;
    }
    m_sName = sText;
  } else if (!pError->empty()) {
    return false;
  }
  return true;
}

std::string CServerIdentity::GetName() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sName;
}

bool CServerIdentity::SetName(const std::string& sName, std::string* pError) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The file's one line end is no part of the name when it is read (an editor's): a name that
  // ends in one of its own gets one more, so that it reads back whole after a restart.
  const std::string sText = !sName.empty() && sName.back() == '\n' ? sName + "\n" : sName;
  if (!WriteFileAtomically(m_sFolder + kNameFile, sText, 0644, pError)) {
    return false;
  }
  m_sName = sName;
  return true;
}
