// The Feature Definitions this server serves, built into the program from the same XML files
// that are installed for clients, so that what GetFeatureDefinition returns never drifts from
// them. Read-only after start; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CFeatureDefinition {
  std::string m_sFqi;
  std::string_view m_sXml;
};

// SiLAService first, then the autosampler feature.
const std::vector<CFeatureDefinition>& GetFeatureDefinitions();
// The feature with that fully qualified identifier, compared without regard to case; or null.
const CFeatureDefinition* FindFeatureDefinition(const std::string& sFqi);
// Whether the text has the form of a feature's fully qualified identifier
// ("originator/category/Identifier/vMajor").
bool IsFeatureFqiText(const std::string& sText);
