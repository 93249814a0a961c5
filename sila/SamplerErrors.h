// How the host library's outcomes and errors reach a SiLA client: one defined execution error of
// the autosampler feature for each way a call to the sampler can fail. Plain functions; any thread.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "host/HostError.h"
#include "host/HostOutcome.h"

// The defined errors' identifiers, as the feature definition names them.
inline constexpr const char* kErrorCommandRefused = "CommandRefused";
inline constexpr const char* kErrorSamplerSilent = "SamplerSilent";
inline constexpr const char* kErrorMethodUnusable = "MethodUnusable";
inline constexpr const char* kErrorVialNotInRack = "VialNotInRack";
inline constexpr const char* kErrorStopped = "Stopped";

grpc::Status SamplerErrorStatus(const char* pszError, const std::string& sMessage);
// OK for Done; otherwise the defined error of the outcome. sWhat names the call ("the injection").
grpc::Status OutcomeStatus(const CHostOutcome& outcome, const std::string& sWhat);
// A host error thrown before anything reached the sampler (or when it could not be reached).
grpc::Status HostErrorStatus(const CHostError& error);
// "RES AUX=1 acknowledged, PUMP OFF acknowledged, HOME acknowledged": what a safe stop did.
std::string DescribeSafeStop(const CSafeStop& safeStop);
