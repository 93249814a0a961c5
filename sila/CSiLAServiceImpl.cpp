/*
 * Answers the SiLAService calls from the server's identity and the table of feature definitions.
 * Each call first refuses SiLA client metadata; the two commands then check their parameter before
 * they act, and the single-value properties share AnswerProperty. Failures go back as gRPC
 * statuses built by the SiLA error helpers. The only call that changes anything is SetServerName,
 * which stores the name through CServerIdentity and then runs the rename callback.
 */
#include "sila/CSiLAServiceImpl.h"

#include "platform/fileaccess/TextChecks.h"
#include "sila/FeatureDefinitions.h"
#include "sila/FeatureIds.h"
#include "sila/SilaErrors.h"

namespace silastd = sila2::org::silastandard;

namespace {


// Calls to SiLAService must carry no SiLA client metadata.
bool CarriesSilaMetadata(const grpc::ServerContext* pContext) {
  // gRPC metadata keys are lower-case, so a plain comparison is enough. Both ends must match:
  // other entries that a client or proxy adds do not count.
  for (const auto& [key, value] : pContext->client_metadata()) {
    // The key is a view with no closing zero byte, so its length has to be passed along.
    const std::string_view sKey(key.data(), key.size());
    if (sKey.starts_with("sila-") && sKey.ends_with("-bin")) {
      return true;
    }
  }
  return false;
}

grpc::Status NoMetadataStatus() {
  return FrameworkErrorStatus(silastd::FrameworkError::NO_METADATA_ALLOWED,
                              "SiLAService calls take no SiLA client metadata; send the call without it");
}

// A property's answer: refused with SiLA metadata, else the value.
grpc::Status AnswerProperty(const grpc::ServerContext* pContext, const std::string& sValue, silastd::String* pField) {
  // The callers have already created pField in the response by now; that does no harm, as gRPC
  // sends no response message with a failed status.
  if (CarriesSilaMetadata(pContext)) {
    return NoMetadataStatus();
  }
  pField->set_value(sValue);
  return grpc::Status::OK;
}

}  // namespace

// The checks run from the general to the particular: metadata, a missing parameter, a malformed
// identifier, and last an identifier that is well formed but not in the table. Only the last is
// the feature's own defined error; a bad parameter is a validation error.
grpc::Status CSiLAServiceImpl::GetFeatureDefinition(grpc::ServerContext* pContext,
                                                    const silaservice::GetFeatureDefinition_Parameters* pRequest,
                                                    silaservice::GetFeatureDefinition_Responses* pResponse) {
  if (CarriesSilaMetadata(pContext)) {
    return NoMetadataStatus();
  }
  const std::string sParameter = ParameterFqi(kSiLAServiceFqi, "GetFeatureDefinition", "FeatureIdentifier");
  // An unset message field reads as an empty one, so without this test a forgotten parameter would
  // be reported as a malformed identifier.
  if (!pRequest->has_featureidentifier()) {
    return ValidationErrorStatus(sParameter, "The parameter FeatureIdentifier is missing; give the fully qualified "
                                             "identifier of a feature, for example " + kSiLAServiceFqi + ".");
  }
  const std::string& sFqi = pRequest->featureidentifier().value();
  if (!IsFeatureFqiText(sFqi)) {
    return ValidationErrorStatus(sParameter, "\"" + sFqi + "\" is not a fully qualified feature identifier; it has the "
                                             "form originator/category/Identifier/vMajor, for example " + kSiLAServiceFqi + ".");
  }
  const CFeatureDefinition* pFeature = FindFeatureDefinition(sFqi);
  if (pFeature == nullptr) {
    return DefinedErrorStatus(DefinedErrorFqi(kSiLAServiceFqi, "UnimplementedFeature"),
                              "This server does not implement the feature " + sFqi + "; ImplementedFeatures lists those it does.");
  }
  pResponse->mutable_featuredefinition()->set_value(std::string(pFeature->m_sXml));
  return grpc::Status::OK;
}

// The new name is checked, then kept on disk, then made known; a failure at any step returns
// before the next one. An empty name passes the checks here, only a missing one is refused.
grpc::Status CSiLAServiceImpl::SetServerName(grpc::ServerContext* pContext, const silaservice::SetServerName_Parameters* pRequest,
                                             silaservice::SetServerName_Responses*) {
  if (CarriesSilaMetadata(pContext)) {
    return NoMetadataStatus();
  }
  const std::string sParameter = ParameterFqi(kSiLAServiceFqi, "SetServerName", "ServerName");
  if (!pRequest->has_servername()) {
    return ValidationErrorStatus(sParameter, "The parameter ServerName is missing; give the new name.");
  }
  const std::string& sName = pRequest->servername().value();
  // Counts characters, not bytes: 255 two-byte letters are 510 bytes and still pass.
  // CServerIdentity::Open applies the same bound, so a longer name kept here would stop the next
  // start.
  const size_t nCharacters = CountUtf8Characters(sName);
  if (nCharacters > CServerIdentity::kMaxNameCharacters) {
    // The 255 in this text is written out; it has to change together with kMaxNameCharacters.
    return ValidationErrorStatus(sParameter, "The server name has " + std::to_string(nCharacters) +
                                                 " characters; it may have at most 255. Give a shorter name.");
  }
  std::string sError;
  // On failure the identity still has its old name, so the client's error and the name it reads
  // afterwards agree.
  if (!m_identity.SetName(sName, &sError)) {
    return UndefinedErrorStatus("The new server name could not be kept: " + sError);
  }
  // Runs on the gRPC thread of this call, after SetName has released its lock, so the callback may
  // call GetName. An empty function would throw when called, hence the test.
  if (m_onRenamed) {
    m_onRenamed();
  }
  return grpc::Status::OK;
}

// GetName returns a copy made under the identity's lock, so a rename at the same moment cannot
// change the text while it is being put into the answer.
grpc::Status CSiLAServiceImpl::Get_ServerName(grpc::ServerContext* pContext, const silaservice::Get_ServerName_Parameters*,
                                              silaservice::Get_ServerName_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetName(), pResponse->mutable_servername());
}

grpc::Status CSiLAServiceImpl::Get_ServerType(grpc::ServerContext* pContext, const silaservice::Get_ServerType_Parameters*,
                                              silaservice::Get_ServerType_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetFacts().m_sType, pResponse->mutable_servertype());
}

// The UUID, like the facts, is read without a lock; this relies on Open having finished before the
// service takes calls.
grpc::Status CSiLAServiceImpl::Get_ServerUUID(grpc::ServerContext* pContext, const silaservice::Get_ServerUUID_Parameters*,
                                              silaservice::Get_ServerUUID_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetUuid(), pResponse->mutable_serveruuid());
}

grpc::Status CSiLAServiceImpl::Get_ServerDescription(grpc::ServerContext* pContext,
                                                     const silaservice::Get_ServerDescription_Parameters*,
                                                     silaservice::Get_ServerDescription_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetFacts().m_sDescription, pResponse->mutable_serverdescription());
}

grpc::Status CSiLAServiceImpl::Get_ServerVersion(grpc::ServerContext* pContext, const silaservice::Get_ServerVersion_Parameters*,
                                                 silaservice::Get_ServerVersion_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetFacts().m_sVersion, pResponse->mutable_serverversion());
}

grpc::Status CSiLAServiceImpl::Get_ServerVendorURL(grpc::ServerContext* pContext,
                                                   const silaservice::Get_ServerVendorURL_Parameters*,
                                                   silaservice::Get_ServerVendorURL_Responses* pResponse) {
  return AnswerProperty(pContext, m_identity.GetFacts().m_sVendorUrl, pResponse->mutable_servervendorurl());
}

// A list does not fit AnswerProperty, so the metadata check is repeated here. The identifiers go
// out in the order of the table.
grpc::Status CSiLAServiceImpl::Get_ImplementedFeatures(grpc::ServerContext* pContext,
                                                       const silaservice::Get_ImplementedFeatures_Parameters*,
                                                       silaservice::Get_ImplementedFeatures_Responses* pResponse) {
  if (CarriesSilaMetadata(pContext)) {
    return NoMetadataStatus();
  }
  for (const CFeatureDefinition& feature : GetFeatureDefinitions()) {
    pResponse->add_implementedfeatures()->set_value(feature.m_sFqi);
  }
  return grpc::Status::OK;
}
