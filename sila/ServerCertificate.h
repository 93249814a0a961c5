// The server's TLS certificate and key: given on the command line, kept in the configuration
// folder, or made at first start as a self-signed certificate (common name "SiLA2", the server
// UUID in SiLA's certificate extension) and kept there. Plain functions; call from one thread.
#pragma once

#include <string>
#include <vector>

struct CTlsMaterial {
  std::string m_sCertificatePem;
  std::string m_sKeyPem;
  // The CA that clients need, announced in discovery; empty for a certificate they trust anyway.
  std::string m_sCaPem;
  bool m_bMadeNow = false;
};

struct CTlsSource {
  std::string m_sCertificatePath;  // both given, or neither (then the folder's)
  std::string m_sKeyPath;
  std::string m_sCaPath;  // optional, with a given certificate
};

// The OID of SiLA's extension that holds the server UUID.
inline constexpr const char* kServerUuidExtensionOid = "1.3.6.1.4.1.58583";

bool LoadTlsMaterial(const std::string& sFolder, const CTlsSource& source, const std::string& sUuid,
                     const std::vector<std::string>& vecAddresses, CTlsMaterial* pMaterial, std::string* pError);

// A self-signed certificate and its EC P-256 key, both PEM. vecAddresses are IP addresses and
// host names for the subject alternative names, beside localhost, 127.0.0.1 and ::1.
bool MakeSelfSignedCertificate(const std::string& sUuid, const std::vector<std::string>& vecAddresses,
                               std::string* pCertificatePem, std::string* pKeyPem, std::string* pError);
