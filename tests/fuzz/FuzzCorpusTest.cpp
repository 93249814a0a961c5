// Every file of every fuzz target's corpus, through that target's function: the seeds, and the
// inputs that once broke something, stay passing in the normal build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace {

using FuzzFunction = int (*)(const uint8_t*, size_t);

// Replays stored fuzz inputs as ordinary gtest cases. The table pairs a target's name with its
// function, and the name also serves as the corpus folder and as the start of the test's name.
// CorpusFiles walks those folders while the tests are registered, and each file found becomes one
// parameter of FuzzCorpusTest, which looks the function up again by name. A last test checks that
// no target came out of that walk empty.
const std::map<std::string, FuzzFunction>& Targets() {
  static const std::map<std::string, FuzzFunction> s_targets = {
      {"method_file", &FuzzMethodFile},
      {"registry_file", &FuzzRegistryFile},
      {"line_reader", &FuzzLineReader},
      {"sampler_command", &FuzzSamplerCommand},
      {"telnet_stream", &FuzzTelnetStream},
      {"simulator_client", &FuzzSimulatorClient},
      {"sample_list", &FuzzSampleList},
      {"server_name", &FuzzServerName},
  };
  return s_targets;
}

struct CCorpusFile {
  std::string strTarget;
  std::filesystem::path path;
};

// Shown by the test's name and in its failure message: the file, not the bytes of the record.
void PrintTo(const CCorpusFile& file, std::ostream* pStream) { *pStream << file.path; }

std::vector<CCorpusFile> CorpusFiles() {
  std::vector<CCorpusFile> vecFiles;
  for (const auto& [strTarget, pFunction] : Targets()) {
    const std::filesystem::path folder = std::filesystem::path(TREVORA_FUZZ_CORPUS_DIR) / strTarget;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception during registration; EveryTargetHasSeeds then reports it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_regular_file()) {
        vecFiles.push_back({strTarget, entry.path()});
      }
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(vecFiles.begin(), vecFiles.end(),
            [](const CCorpusFile& a, const CCorpusFile& b) { return a.path < b.path; });
  return vecFiles;
}

// gtest takes only letters, digits and underscores, and no name twice, so files of one target must
// differ in more than punctuation: "a-b" and "a.b" both end in "a_b".
std::string TestName(const CCorpusFile& file) {
  std::string strName = file.strTarget + "_" + file.path.filename().string();
  std::replace_if(
      strName.begin(), strName.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return strName;
}

class FuzzCorpusTest : public ::testing::TestWithParam<CCorpusFile> {};

TEST_P(FuzzCorpusTest, RunsCleanThroughItsTarget) {
  const CCorpusFile& file = GetParam();
  std::ifstream stream(file.path, std::ios::binary);
  ASSERT_TRUE(stream) << "cannot read " << file.path;
  const std::string strInput((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // A broken promise aborts inside the target with its reason on stderr.
  EXPECT_EQ(Targets().at(file.strTarget)(reinterpret_cast<const uint8_t*>(strInput.data()), strInput.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzCorpusTest, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<CCorpusFile>& param) { return TestName(param.param); });

// A target without files adds no parameter, so the suite above would pass without ever calling it.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
  const std::vector<CCorpusFile> vecFiles = CorpusFiles();
  for (const auto& [strTarget, pFunction] : Targets()) {
    EXPECT_TRUE(std::any_of(vecFiles.begin(), vecFiles.end(),
                            [&](const CCorpusFile& file) { return file.strTarget == strTarget; }))
        << "no seed in " << TREVORA_FUZZ_CORPUS_DIR << "/" << strTarget;
  }
}

}  // namespace
