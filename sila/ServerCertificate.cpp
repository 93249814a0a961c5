/*
 * Supplies the PEM certificate, key and CA for the server's TLS. LoadTlsMaterial takes the pair
 * named in the source, or else the folder's pair, or has MakeSelfSignedCertificate build one and
 * stores it in the folder. If no CA was read, a self-signed certificate serves as its own CA, and
 * both routes end in CheckPair. OpenSSL objects sit in unique_ptr aliases, so an early return
 * frees them, and a failure leaves its reason in pError.
 */
#include "sila/ServerCertificate.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "sila/ConfigFolder.h"

namespace {

// The free function is a template argument, not a stored pointer, so the deleter has no state to
// set up and each alias can be built from a raw pointer alone.
template <typename T, void (*Free)(T*)>
struct COpenSslFree {
  void operator()(T* p) const { Free(p); }
};
using CKey = std::unique_ptr<EVP_PKEY, COpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using CCertificate = std::unique_ptr<X509, COpenSslFree<X509, X509_free>>;
using CBio = std::unique_ptr<BIO, COpenSslFree<BIO, BIO_free_all>>;
using CExtension = std::unique_ptr<X509_EXTENSION, COpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;
using CObject = std::unique_ptr<ASN1_OBJECT, COpenSslFree<ASN1_OBJECT, ASN1_OBJECT_free>>;
using COctets = std::unique_ptr<ASN1_OCTET_STRING, COpenSslFree<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;
using CBigNumber = std::unique_ptr<BIGNUM, COpenSslFree<BIGNUM, BN_free>>;

std::string OpenSslReason(const std::string& sWhat) {
  // Takes the oldest queued error, usually the root cause. The rest of the queue is cleared below,
  // so that a later failure does not report a stale entry.
  const unsigned long nCode = ERR_get_error();
  char text[256] = "unknown reason";
  if (nCode != 0) {
    ERR_error_string_n(nCode, text, sizeof text);
  }
  ERR_clear_error();
  return sWhat + ": " + text;
}

std::string BioText(BIO* pBio) {
  char* pData = nullptr;
  // pData points into the BIO's own buffer, so the text must be copied before the BIO is freed.
  const long nSize = BIO_get_mem_data(pBio, &pData);
  return std::string(pData, static_cast<size_t>(nSize));
}

bool AddConfiguredExtension(X509* pCertificate, int nNid, const std::string& sValue, std::string* pError) {
  X509V3_CTX context;
  // The certificate is passed as both issuer and subject because it signs itself. The "hash" value
  // is computed from the subject's public key, so the key must be set before this is called.
  X509V3_set_ctx(&context, pCertificate, pCertificate, nullptr, nullptr, 0);
  CExtension extension(X509V3_EXT_conf_nid(nullptr, &context, nNid, sValue.c_str()));
  // X509_add_ext stores a copy, so the unique_ptr still owns and frees its extension; -1 appends
  // it at the end.
  if (!extension || X509_add_ext(pCertificate, extension.get(), -1) != 1) {
    *pError = OpenSslReason("cannot add the certificate extension " + sValue);
    return false;
  }
  return true;
}

std::string AlternativeNames(const std::vector<std::string>& vecAddresses) {
  std::string sNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const std::string& sAddress : vecAddresses) {
    unsigned char bytes[16];
    // Only the return value matters; the buffer is 16 bytes because an IPv6 address needs that
    // many.
    const bool bIp = ::inet_pton(AF_INET, sAddress.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, sAddress.c_str(), bytes) == 1;
    const bool bKnown = sAddress == "localhost" || sAddress == "127.0.0.1" || sAddress == "::1";
    const bool bWildcard = sAddress == "0.0.0.0" || sAddress == "::";
    // A name that OpenSSL's list syntax would misread is left out rather than mangled.
    const bool bUnsafe = sAddress.empty() || sAddress.find(',') != std::string::npos ||
                         (!bIp && sAddress.find(':') != std::string::npos);
    if (!bKnown && !bWildcard && !bUnsafe) {
      sNames += (bIp ? ",IP:" : ",DNS:") + sAddress;
    }
  }
  return sNames;
}

// Judges by equal subject and issuer names. Text that does not parse gives false, and its OpenSSL
// errors are dropped here, so that CheckPair can report the problem itself.
bool IsSelfSigned(const std::string& sCertificatePem) {
  CBio bio(BIO_new_mem_buf(sCertificatePem.data(), static_cast<int>(sCertificatePem.size())));
  CCertificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return certificate && X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())) == 0;
}

// How long a pipe given as --cert, --key or --ca may take to end.
constexpr int kPipeWaitMilliseconds = 10000;

bool ReadRequired(const std::string& sPath, const std::string& sWhat, std::string* pText, std::string* pError) {
  if (ReadFileOrPipe(sPath, kPemInput, kPipeWaitMilliseconds, pText, pError)) {
    return true;
  }
  // An empty error after a failed read means that the file is missing, which is an error for a
  // path that was given explicitly.
  if (pError->empty()) {
    *pError = "cannot read the " + sWhat + " " + sPath + ": no such file";
  }
  return false;
}

// The key must be the certificate's: a mismatch would only show as every client's handshake failing.
bool CheckPair(const std::string& sCertificatePem, const std::string& sKeyPem, const std::string& sWhere,
               std::string* pError) {
  CBio certificateBio(BIO_new_mem_buf(sCertificatePem.data(), static_cast<int>(sCertificatePem.size())));
  // Reads the first certificate in the text, so in a file with a chain the server's own
  // certificate must come first.
  CCertificate certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  if (!certificate) {
    *pError = OpenSslReason(sWhere + ": not a PEM certificate");
    return false;
  }
  CBio keyBio(BIO_new_mem_buf(sKeyPem.data(), static_cast<int>(sKeyPem.size())));
  CKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!key) {
    *pError = OpenSslReason(sWhere + ": not a PEM private key (an unencrypted one is needed)");
    return false;
  }
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    *pError = sWhere + ": the private key does not belong to the certificate";
    return false;
  }
  return true;
}

}  // namespace

// Builds the certificate in a fixed order: the public key and names go in before the extensions,
// and the signature comes last because it covers all of them. The two PEM outputs are assigned
// only once everything has succeeded.
bool MakeSelfSignedCertificate(const std::string& sUuid, const std::vector<std::string>& vecAddresses,
                               std::string* pCertificatePem, std::string* pKeyPem, std::string* pError) {
  CKey key(EVP_EC_gen("P-256"));
  CCertificate certificate(X509_new());
  if (!key || !certificate) {
    *pError = OpenSslReason("cannot make a key for the server certificate");
    return false;
  }
  X509* pCertificate = certificate.get();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(pCertificate, 2);
  CBigNumber serial(BN_new());
  // At most 63 random bits keep the serial positive and within eight bytes.
  if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(pCertificate)) == nullptr) {
    *pError = OpenSslReason("cannot make a serial number for the server certificate");
    return false;
  }
  // An hour back, for clients whose clock runs a little behind.
  X509_gmtime_adj(X509_getm_notBefore(pCertificate), -3600);
  // 315,360,000 seconds, or 3650 days; leap days are not counted, so it ends slightly short of ten
  // calendar years.
  X509_gmtime_adj(X509_getm_notAfter(pCertificate), 60L * 60 * 24 * 365 * 10);
  X509_set_pubkey(pCertificate, key.get());
  X509_NAME* pName = X509_get_subject_name(pCertificate);
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SiLA2"), -1, -1, 0);
  // Issuer equal to subject is what IsSelfSigned looks for later, when the certificate is read
  // back from the folder.
  X509_set_issuer_name(pCertificate, pName);
  // CA:TRUE and keyCertSign are there because LoadTlsMaterial hands this same certificate out as
  // the CA when no other is present.
  if (!AddConfiguredExtension(pCertificate, NID_basic_constraints, "critical,CA:TRUE", pError) ||
      !AddConfiguredExtension(pCertificate, NID_key_usage, "critical,digitalSignature,keyCertSign", pError) ||
      !AddConfiguredExtension(pCertificate, NID_subject_key_identifier, "hash", pError) ||
      !AddConfiguredExtension(pCertificate, NID_subject_alt_name, AlternativeNames(vecAddresses), pError)) {
    return false;
  }
  // The 1 accepts only the dotted numeric form, with no lookup of object names.
  CObject oid(OBJ_txt2obj(kServerUuidExtensionOid, 1));
  COctets value(ASN1_OCTET_STRING_new());
  if (!oid || !value || ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char*>(sUuid.data()),
                                              static_cast<int>(sUuid.size())) != 1) {
    *pError = OpenSslReason("cannot build the server UUID extension");
    return false;
  }
  // The 0 marks the extension as not critical, so a client that does not know it may still accept
  // the certificate. The value holds the UUID's text bytes directly, with no inner ASN.1 type.
  CExtension uuidExtension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get()));
  if (!uuidExtension || X509_add_ext(pCertificate, uuidExtension.get(), -1) != 1) {
    *pError = OpenSslReason("cannot add the server UUID extension");
    return false;
  }
  // X509_sign returns the signature's size, so zero is the failure value. Anything changed in the
  // certificate after this would invalidate the signature.
  if (X509_sign(pCertificate, key.get(), EVP_sha256()) == 0) {
    *pError = OpenSslReason("cannot sign the server certificate");
    return false;
  }
  CBio certificateBio(BIO_new(BIO_s_mem()));
  CBio keyBio(BIO_new(BIO_s_mem()));
  // With no cipher given, the key is written unencrypted, so it can be loaded again without a
  // passphrase.
  if (!certificateBio || !keyBio || PEM_write_bio_X509(certificateBio.get(), pCertificate) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    *pError = OpenSslReason("cannot write the server certificate as PEM");
    return false;
  }
  *pCertificatePem = BioText(certificateBio.get());
  *pKeyPem = BioText(keyBio.get());
  return true;
}

// Clears the material first, then follows one of two routes. A given certificate or key path
// selects the first, which does not touch the folder; otherwise the folder's files are used. On
// failure the material may be partly filled, so use it only after true.
bool LoadTlsMaterial(const std::string& sFolder, const CTlsSource& source, const std::string& sUuid,
                     const std::vector<std::string>& vecAddresses, CTlsMaterial* pMaterial, std::string* pError) {
  *pMaterial = CTlsMaterial();
  if (!source.m_sCertificatePath.empty() || !source.m_sKeyPath.empty()) {
    if (source.m_sCertificatePath.empty() || source.m_sKeyPath.empty()) {
      *pError = "--cert and --key go together: give both, or neither to use the configuration folder's";
      return false;
    }
    // The chain stops at the first file that fails, so pError describes that one; the CA is read
    // only if a path was given.
    if (!ReadRequired(source.m_sCertificatePath, "certificate", &pMaterial->m_sCertificatePem, pError) ||
        !ReadRequired(source.m_sKeyPath, "key", &pMaterial->m_sKeyPem, pError) ||
        (!source.m_sCaPath.empty() && !ReadRequired(source.m_sCaPath, "CA certificate", &pMaterial->m_sCaPem, pError))) {
      return false;
    }
    if (pMaterial->m_sCaPem.empty() && IsSelfSigned(pMaterial->m_sCertificatePem)) {
      pMaterial->m_sCaPem = pMaterial->m_sCertificatePem;
    }
    return CheckPair(pMaterial->m_sCertificatePem, pMaterial->m_sKeyPem, source.m_sCertificatePath, pError);
  }
  const std::string sCertificatePath = sFolder + "/server.crt";
  const std::string sKeyPath = sFolder + "/server.key";
  std::string sCertificateError;
  std::string sKeyError;
  const bool bHaveCertificate = ReadWholeFile(sCertificatePath, kPemInput, &pMaterial->m_sCertificatePem, &sCertificateError);
  const bool bHaveKey = ReadWholeFile(sKeyPath, kPemInput, &pMaterial->m_sKeyPem, &sKeyError);
  // A false read with an empty error just means that the file is absent, so only real read
  // failures stop here; absence is sorted out by the next two tests.
  if (!sCertificateError.empty() || !sKeyError.empty()) {
    *pError = !sCertificateError.empty() ? sCertificateError : sKeyError;
    return false;
  }
  // One half without the other stops the start, because making a new pair would overwrite the half
  // that is there.
  if (bHaveCertificate != bHaveKey) {
    *pError = "the configuration folder holds " + (bHaveCertificate ? sCertificatePath : sKeyPath) + " but not " +
              (bHaveCertificate ? sKeyPath : sCertificatePath) +
              ": put the missing file back, or remove both to have a new self-signed certificate made";
    return false;
  }
  if (!bHaveCertificate) {
    // The key is written first: a certificate in the folder always has its key beside it.
    if (!MakeSelfSignedCertificate(sUuid, vecAddresses, &pMaterial->m_sCertificatePem, &pMaterial->m_sKeyPem, pError) ||
        !WriteFileAtomically(sKeyPath, pMaterial->m_sKeyPem, 0600, pError) ||
        !WriteFileAtomically(sCertificatePath, pMaterial->m_sCertificatePem, 0644, pError)) {
      return false;
    }
    // Set only after both files are written, so it is never true for a pair that was not stored.
    pMaterial->m_bMadeNow = true;
  }
  std::string sCaError;
  // A missing ca.crt is normal and leaves the CA text empty; only a file that exists but cannot be
  // read is an error.
  if (!ReadWholeFile(sFolder + "/ca.crt", kPemInput, &pMaterial->m_sCaPem, &sCaError) && !sCaError.empty()) {
    *pError = sCaError;
    return false;
  }
  if (pMaterial->m_sCaPem.empty() && IsSelfSigned(pMaterial->m_sCertificatePem)) {
    pMaterial->m_sCaPem = pMaterial->m_sCertificatePem;
  }
  // A freshly made pair passes through the same check as one read from the folder.
  return CheckPair(pMaterial->m_sCertificatePem, pMaterial->m_sKeyPem, sCertificatePath, pError);
}
