// The SiLAService feature: the server's name, type, UUID, description, version, vendor URL,
// implemented features and their definitions, and the renaming of the server. Owned by main
// for the server's life; gRPC calls it on its own threads.
#pragma once

#include <functional>

#include "SiLAService.grpc.pb.h"
#include "sila/CServerIdentity.h"

namespace silaservice = sila2::org::silastandard::core::silaservice::v1;

// gRPC may run several of these methods at the same time. The class has no lock and needs none for
// itself: its two members are set in the constructor and stay as they are, and the name, which
// does change, is guarded inside CServerIdentity.
class CSiLAServiceImpl final : public silaservice::SiLAService::Service {
 public:
  // onRenamed runs after a new name has been kept (discovery announces it).
  CSiLAServiceImpl(CServerIdentity& identity, std::function<void()> onRenamed)
      : m_identity(identity), m_onRenamed(std::move(onRenamed)) {}

  // Returns the definition's XML, copied into the response.
  grpc::Status GetFeatureDefinition(grpc::ServerContext* pContext, const silaservice::GetFeatureDefinition_Parameters* pRequest,
                                    silaservice::GetFeatureDefinition_Responses* pResponse) override;
  // Returns only after the name is on disk and onRenamed has run, so a slow callback delays the
  // client's answer.
  grpc::Status SetServerName(grpc::ServerContext* pContext, const silaservice::SetServerName_Parameters* pRequest,
                             silaservice::SetServerName_Responses* pResponse) override;
  // Read afresh at each call, so a rename shows in the next answer.
  grpc::Status Get_ServerName(grpc::ServerContext* pContext, const silaservice::Get_ServerName_Parameters* pRequest,
                              silaservice::Get_ServerName_Responses* pResponse) override;
  grpc::Status Get_ServerType(grpc::ServerContext* pContext, const silaservice::Get_ServerType_Parameters* pRequest,
                              silaservice::Get_ServerType_Responses* pResponse) override;
  grpc::Status Get_ServerUUID(grpc::ServerContext* pContext, const silaservice::Get_ServerUUID_Parameters* pRequest,
                              silaservice::Get_ServerUUID_Responses* pResponse) override;
  grpc::Status Get_ServerDescription(grpc::ServerContext* pContext, const silaservice::Get_ServerDescription_Parameters* pRequest,
                                     silaservice::Get_ServerDescription_Responses* pResponse) override;
  grpc::Status Get_ServerVersion(grpc::ServerContext* pContext, const silaservice::Get_ServerVersion_Parameters* pRequest,
                                 silaservice::Get_ServerVersion_Responses* pResponse) override;
  grpc::Status Get_ServerVendorURL(grpc::ServerContext* pContext, const silaservice::Get_ServerVendorURL_Parameters* pRequest,
                                   silaservice::Get_ServerVendorURL_Responses* pResponse) override;
  // Gives identifiers only; a client fetches each definition with GetFeatureDefinition.
  grpc::Status Get_ImplementedFeatures(grpc::ServerContext* pContext,
                                       const silaservice::Get_ImplementedFeatures_Parameters* pRequest,
                                       silaservice::Get_ImplementedFeatures_Responses* pResponse) override;

 private:
  // Held by reference: the identity must outlive this service and be opened before the first call.
  CServerIdentity& m_identity;
  // May be empty. Two renames at once can call it from two threads, and it gets no argument, so it
  // has to read the new name itself.
  std::function<void()> m_onRenamed;
};
