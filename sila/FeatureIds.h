// The fully qualified identifiers that trevora-sila's features use on the wire: in validation
// errors (parameters), defined execution errors, and the list of implemented features.
#pragma once

#include <string>

inline const std::string kSiLAServiceFqi = "org.silastandard/core/SiLAService/v1";
inline const std::string kAutosamplerFqi = "org.trevora/inlet/AutosamplerService/v1";

// "<feature>/Command/<command>/Parameter/<parameter>"
inline std::string ParameterFqi(const std::string& sFeature, const std::string& sCommand, const std::string& sParameter) {
  return sFeature + "/Command/" + sCommand + "/Parameter/" + sParameter;
}
// "<feature>/DefinedExecutionError/<error>"
inline std::string DefinedErrorFqi(const std::string& sFeature, const std::string& sError) {
  return sFeature + "/DefinedExecutionError/" + sError;
}
