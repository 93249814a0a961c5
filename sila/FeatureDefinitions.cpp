/*
 * Pairs each feature identifier with its embedded XML in one table, which the lookup searches in
 * order, and checks the form of identifier texts.
 */
#include "sila/FeatureDefinitions.h"

#include <regex>
#include <strings.h>

#include "sila/FeatureIds.h"

// Written by the build from sila/features/*.sila.xml.
extern const unsigned char kSiLAServiceFeatureXml[];
extern const unsigned char kAutosamplerServiceFeatureXml[];

namespace {

// The length comes from a scan for a terminating zero, so the array must end with one; nothing is
// copied.
std::string_view AsText(const unsigned char* pBytes) { return reinterpret_cast<const char*>(pBytes); }

}  // namespace

const std::vector<CFeatureDefinition>& GetFeatureDefinitions() {
  static const std::vector<CFeatureDefinition> s_vecFeatures = {
      {kSiLAServiceFqi, AsText(kSiLAServiceFeatureXml)},
      {kAutosamplerFqi, AsText(kAutosamplerServiceFeatureXml)},
  };
  return s_vecFeatures;
}

const CFeatureDefinition* FindFeatureDefinition(const std::string& sFqi) {
  for (const CFeatureDefinition& feature : GetFeatureDefinitions()) {
    if (::strcasecmp(feature.m_sFqi.c_str(), sFqi.c_str()) == 0) {
      return &feature;
    }
  }
  return nullptr;
}

bool IsFeatureFqiText(const std::string& sText) {
  static const std::regex s_form("[a-z][a-z0-9.]{0,254}/[a-z][a-z0-9.]{0,254}/[A-Z][a-zA-Z0-9]{0,254}/v[0-9]+",
                                 std::regex::icase);
  // The length is tested first, so a longer text never reaches the regex; icase lets "/V1" match
  // too.
  return sText.size() <= 2048 && std::regex_match(sText, s_form);
}
