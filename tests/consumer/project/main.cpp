// A host of the installed module: writes a method into a methods folder of its own, opens the
// link to the sampler named by the registry ($TREVORA_REGISTRY), and starts the method for a
// vial. Prints each step; exits 0 only when StartMethod answered 1.
//   trevora_consumer [VIAL]          (vial 62 by default)
#include <trevora/trevora.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kMethodName = "Consumer injection";

// Rack types 0, 2, 3, 4 (21, 40, 60 and 90 positions), no rinse, no waits: vial 62 lies in rack
// 3, so the sampler is sent its tray and then the position.
CTalvaneTX500Method ConsumerMethod() {
  CTalvaneTX500Method method;
  method.m_nRackType[0] = 0;
  method.m_nRackType[1] = 2;
  method.m_nRackType[2] = 3;
  method.m_nRackType[3] = 4;
  method.m_bRinse = 0;
  method.m_bStandards = 0;
  method.m_nRinseTime = 0;
  method.m_nDownTime = 0;
  method.m_nDefaultVial = 1;
  method.m_nDownValue = 50;
  method.m_strDescription = "written by the trevora consumer test";
  return method;
}

// The methods folder for this run, removed again on the way out.
class CTempMethodsFolder {
 public:
  CTempMethodsFolder() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "trevora-consumer-XXXXXX").string();
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
      m_path = buffer.data();
    }
  }
  ~CTempMethodsFolder() {
    if (!m_path.empty()) {
      std::error_code error;
      std::filesystem::remove_all(m_path, error);
    }
  }
  CTempMethodsFolder(const CTempMethodsFolder&) = delete;
  CTempMethodsFolder& operator=(const CTempMethodsFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace

int main(int argc, char** argv) {
  const int nVial = argc > 1 ? std::atoi(argv[1]) : 62;

  CTempMethodsFolder folder;
  if (folder.Path().empty()) {
    std::perror("consumer: cannot make a methods folder");
    return 2;
  }
  setenv("TREVORA_METHODS", folder.Path().c_str(), 1);

  // The host's own rules name the method's file: "<methods folder>/Consumer injection.tx500".
  CString strFile(kMethodName);
  AddMethodFileExtension("TalvaneTX500", strFile);
  CMethodFileError error;
  if (!WriteMethodFile(strFile.GetString(), ConsumerMethod(), &error)) {
    std::fprintf(stderr, "consumer: cannot write the method: %s\n", error.Format().GetString());
    return 2;
  }
  std::printf("method file: %s\n", strFile.GetString());

  int nMessages = 0;
  const MessageBoxHandler previous = SetMessageBoxHandler([&nMessages](const CString& strText, UINT nFlags) {
    ++nMessages;
    std::fprintf(stderr, "consumer: message box (flags 0x%X): %s\n", static_cast<unsigned>(nFlags),
                 strText.GetString());
    return static_cast<long>(IDOK);
  });

  int nResult = 0;
  try {
    auto pSampler = std::make_unique<CTrevoraAutoSampler>();
    const int nOpened = pSampler->InitialiseComms();
    std::printf("InitialiseComms: %d\n", nOpened);
    if (nOpened == 1) {
      nResult = pSampler->StartMethod(CString(kMethodName), nVial, 0.0F);
      std::printf("StartMethod(\"%s\", %d): %d\n", kMethodName, nVial, nResult);
      std::printf("CloseDownComms: %d\n", pSampler->CloseDownComms());
    }
  } catch (CException* pException) {
    char szText[512] = "";
    pException->GetErrorMessage(szText, sizeof szText);
    std::fprintf(stderr, "consumer: exception from the module: %s\n", szText);
    pException->Delete();
    nResult = 0;
  }

  SetMessageBoxHandler(previous);
  std::printf("message boxes: %d\n", nMessages);
  return nResult == 1 ? 0 : 1;
}
