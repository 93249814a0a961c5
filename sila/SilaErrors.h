// The four kinds of error a SiLA call can end with, as a gRPC status: code ABORTED and, as its
// message, the Base64 text of the serialized SiLAError. A message past a few thousand bytes keeps
// its start and end, so that the error fits the header a client takes. Plain functions; any thread.
#pragma once

#include <grpcpp/support/status.h>

#include <string>

#include "SiLAFramework.pb.h"

using EFrameworkErrorType = sila2::org::silastandard::FrameworkError::ErrorType;

// A parameter that breaks its constraints; sParameterFqi is its fully qualified identifier.
grpc::Status ValidationErrorStatus(const std::string& sParameterFqi, const std::string& sMessage);
// One of the errors a feature defines; sErrorFqi is its fully qualified identifier.
grpc::Status DefinedErrorStatus(const std::string& sErrorFqi, const std::string& sMessage);
grpc::Status UndefinedErrorStatus(const std::string& sMessage);
grpc::Status FrameworkErrorStatus(EFrameworkErrorType eType, const std::string& sMessage);

// The status that carries the error.
grpc::Status SiLAErrorStatus(const sila2::org::silastandard::SiLAError& error);
// RFC 4648 Base64, standard alphabet, with padding.
std::string EncodeBase64(const std::string& sBytes);
