// Who this server is: its UUID, made once and kept in the configuration folder for ever after,
// and its name, which clients may change and which is kept there too. The fixed facts (type,
// description, version, vendor URL) ride along. One object for the server's life; every member
// may be called from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

struct CServerFacts {
  std::string m_sType;
  std::string m_sDescription;
  std::string m_sVersion;
  std::string m_sVendorUrl;
};

class CServerIdentity {
 public:
  // The SiLAService feature's bound on the server name, in characters.
  static constexpr size_t kMaxNameCharacters = 255;

  // Reads the UUID and name from sFolder (creating the folder and the UUID when absent). A UUID
  // file that holds anything but a UUID is an error, never silently replaced.
  bool Open(const std::string& sFolder, const CServerFacts& facts, std::string* pError);

  std::string GetUuid() const { return m_sUuid; }
  std::string GetName() const;
  const CServerFacts& GetFacts() const { return m_facts; }
  const std::string& GetFolder() const { return m_sFolder; }
  // Keeps the new name in the folder first; the name changes only when that worked. Any name
  // reads back as it was given at the next Open, one that ends in a line end too.
  bool SetName(const std::string& sName, std::string* pError);

  // Lower-case text form, 8-4-4-4-12 hexadecimal digits.
  static bool IsUuidText(const std::string& sText);
  // A random (version 4) UUID.
  static std::string MakeUuid();

 private:
  std::string m_sFolder;
  std::string m_sUuid;
  CServerFacts m_facts;
  mutable std::mutex m_lock;
  std::string m_sName;
};
