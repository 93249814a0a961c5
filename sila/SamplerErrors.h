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
// OK for Done; otherwise the defined error of the outcome. sWhat names the call ("the injection");
// sMethod, the method of an injection, whose failure to load is said as MethodErrorText says it.
grpc::Status OutcomeStatus(const CHostOutcome& outcome, const std::string& sWhat, const std::string& sMethod = {});
// A host error thrown before anything reached the sampler (or when it could not be reached); a
// method's error, with sMethod its name, as MethodErrorText says it.
grpc::Status HostErrorStatus(const CHostError& error, const std::string& sMethod = {});
// Why the method does not load, for a client on the network: the method's name and the reason,
// none of the server's paths ("No such method: \"plasma\"; the server's methods folder holds: a, b").
// The full text, with the paths, is for the server's own standard error.
std::string MethodErrorText(const std::string& sMethod);
// "RES AUX=1 acknowledged, PUMP OFF acknowledged, HOME acknowledged": what a safe stop did.
std::string DescribeSafeStop(const CSafeStop& safeStop);
