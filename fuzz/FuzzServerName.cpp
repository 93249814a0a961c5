// trevora-sila's server name: what its configuration folder's server-name file holds (written by
// hand, or by SetServerName for a client), through CServerIdentity. Whatever the file holds, the
// open either serves a name that a client can read (UTF-8, at most kMaxNameCharacters
// characters: the file less one line end at its end) or fails with a reason that names the
// file, and leaves the file byte for byte as it was. A name that SetServerName takes (UTF-8, at
// most kMaxNameCharacters characters: any the client gives) is served at once and, read again
// by the next open, is the same name.
// Input: the bytes of the file, and the name a client gives.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/FuzzTargets.h"
#include "platform/fileaccess/TextChecks.h"
#include "sila/CServerIdentity.h"

namespace {

const CServerFacts& Facts() {
  static const CServerFacts s_facts{"TX500Autosampler", "fuzzed", "0", "https://example.org"};
  return s_facts;
}

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool IsAName(std::string_view text) {
  return FindInvalidUtf8(text) == std::string_view::npos &&
         CountUtf8Characters(text) <= CServerIdentity::kMaxNameCharacters;
}

std::string WithoutOneLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
  }
  return std::string(text);
}

}  // namespace

int FuzzServerName(const uint8_t* pData, size_t nSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  const std::string strFolder = CFuzzScratchFolder::Path() + "/sila-config";
  std::error_code error;
  std::filesystem::remove_all(strFolder, error);
  FUZZ_CHECK(std::filesystem::create_directory(strFolder, error));
  const std::string strNameFile = strFolder + "/server-name";
  {
    std::ofstream file(strNameFile, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
    FUZZ_CHECK(file.good());
  }

  // The file as a person left it.
  CServerIdentity identity;
  std::string strError;
  if (identity.Open(strFolder, Facts(), &strError)) {
    FUZZ_CHECK(IsAName(identity.GetName()));
    FUZZ_CHECK(identity.GetName() == WithoutOneLineEnd(input));
  } else {
    FUZZ_CHECK(strError.find(strNameFile) != std::string::npos);
    FUZZ_CHECK(!IsAName(WithoutOneLineEnd(input)));
  }
  FUZZ_CHECK(ReadFile(strNameFile) == input);

  // The same bytes as the name a client gives, as SetServerName takes it.
  if (!IsAName(input)) {
    return 0;
  }
  std::filesystem::remove(strNameFile, error);
  CServerIdentity named;
  FUZZ_CHECK(named.Open(strFolder, Facts(), &strError));
  FUZZ_CHECK(named.SetName(std::string(input), &strError));
  FUZZ_CHECK(named.GetName() == input);
  CServerIdentity again;
  FUZZ_CHECK(again.Open(strFolder, Facts(), &strError));
  FUZZ_CHECK(again.GetName() == input);
  return 0;
}
