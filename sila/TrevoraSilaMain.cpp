// trevora-sila: a SiLA 2 server in front of one TX-500 autosampler. It serves SiLAService and
// the autosampler feature over gRPC (TLS unless --insecure), announces itself by DNS-SD, and on
// SIGINT, SIGTERM, SIGHUP or SIGQUIT makes the sampler safe and ends cleanly; when the sampler
// cannot be made safe, the server says what may be left set and exits kExitNotSafe. SIGTSTP
// (Ctrl-Z) makes the sampler safe before the server stops, and SIGCONT (fg, bg) serves again.

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <system_error>

#include "cli/StandardStreams.h"
#include "host/HostInterruption.h"
#include "host/SamplerHost.h"
#include "sila/CAutosamplerServiceImpl.h"
#include "sila/CDnsSdAnnouncer.h"
#include "sila/CSiLAServiceImpl.h"
#include "sila/CServerIdentity.h"
#include "sila/CStreamCounter.h"
#include "sila/ConfigFolder.h"
#include "sila/ServerCertificate.h"
#include "sila/SilaOptions.h"

namespace {

constexpr int kExitConfiguration = 2;
constexpr int kExitNotSafe = 3;
constexpr int kExitPort = 4;
constexpr int kExitListen = 5;

const char* const kServerType = "TX500Autosampler";
const char* const kServerDescription = "Talvane TX-500 autosampler, driven by trevora";

std::string Absolute(const std::string& sPath) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(sPath, error);
  return error ? sPath : path.lexically_normal().string();
}

int Fail(int nExit, const std::string& sText) {
  std::fprintf(stderr, "trevora-sila: %s\n", sText.c_str());
  return nExit;
}

// The signals that end the server, and SIGTSTP, are taken by sigwait on the main thread;
// every thread started later (gRPC's, Avahi's, the injection's) inherits the mask and never
// sees them. A signal ignored when the server started (nohup, a shell's SIGINT and SIGQUIT for
// a background job, a service manager) stays ignored: a blocked signal would reach sigwait all
// the same.
sigset_t BlockEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    struct sigaction current {};
    if (::sigaction(nSignal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set, nSignal);
    }
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A client that vanishes mid-write must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  return set;
}

// What a safe stop could not clear, and how a person clears it.
void SayWhatIsLeft(const CSafeStop& safeStop) {
  std::fprintf(stderr, "trevora-sila: the sampler was not made safe: %s%s%s\n",
               safeStop.m_strProblem.empty() ? "" : safeStop.m_strProblem.c_str(),
               safeStop.m_strProblem.empty() ? "" : "; ", DescribeHostHazards(safeStop.m_uLeft));
  if ((safeStop.m_uLeft & kHazardOutputSet) != 0U) {
    std::fprintf(stderr, "trevora-sila: `trevora pulse` ends with RES AUX=1, which resets the output\n");
  }
  if ((safeStop.m_uLeft & (kHazardPumpRunning | kHazardProbeDown)) != 0U) {
    std::fprintf(stderr, "trevora-sila: `trevora stop` sends the probe home\n");
  }
}

// An ending signal of the set that is pending now, taken; 0 when none is.
int TakePendingEndingSignal(const sigset_t& endingSignals) {
  sigset_t set = endingSignals;
  sigdelset(&set, SIGTSTP);
  const timespec now{};
  for (;;) {
    const int nSignal = sigtimedwait(&set, nullptr, &now);
    if (nSignal > 0) {
      return nSignal;
    }
    if (errno != EINTR) {
      return 0;
    }
  }
}

// Ctrl-Z: a stopped server must not hold the output set or the probe in a vial. The call that
// runs is cut short and the sampler made safe first; then the server stops, as the shell's job
// control expects, and goes on serving when it is continued. SIGSTOP, not SIGTSTP: it cannot be
// caught or discarded. An ending signal that came while the sampler was being made safe (a
// kill, the terminal closed) is not left waiting behind the stop, where nobody might ever
// continue the server: it is returned, and the server ends by it instead. 0 once serving again.
int SuspendServing(CAutosamplerServiceImpl& service, const sigset_t& endingSignals) {
  std::fprintf(stderr, "trevora-sila: SIGTSTP: making the sampler safe, then stopping (fg or bg serves again)\n");
  const CSafeStop safeStop = service.Suspend(SIGTSTP);
  if (safeStop.m_uLeft != 0) {
    SayWhatIsLeft(safeStop);
  }
  const int nEnding = TakePendingEndingSignal(endingSignals);
  if (nEnding != 0) {
    return nEnding;
  }
  std::fprintf(stderr, "trevora-sila: suspended\n");
  std::fflush(stdout);
  std::fflush(stderr);
  ::raise(SIGSTOP);
  service.Resume();
  std::fprintf(stderr, "trevora-sila: serving again\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the port is opened: a closed standard output must not become it.
  ReserveStandardStreams();
  CSilaOptions options;
  const int nParsed = ParseSilaOptions(argc, argv, &options);
  if (nParsed >= 0) {
    return nParsed;
  }
  if (!options.m_sRegistry.empty()) {
    ::setenv("TREVORA_REGISTRY", Absolute(options.m_sRegistry).c_str(), 1);
  }
  if (!options.m_sMethods.empty()) {
    ::setenv("TREVORA_METHODS", Absolute(options.m_sMethods).c_str(), 1);
  }
  const sigset_t endingSignals = BlockEndingSignals();

  CServerFacts facts;
  facts.m_sType = kServerType;
  facts.m_sDescription = kServerDescription;
  facts.m_sVersion = TREVORA_VERSION;
  facts.m_sVendorUrl = options.m_sVendorUrl.empty() ? TREVORA_VENDOR_URL : options.m_sVendorUrl;
  CServerIdentity identity;
  std::string sError;
  const std::string sFolder = options.m_sConfigFolder.empty() ? DefaultConfigFolder() : Absolute(options.m_sConfigFolder);
  if (!identity.Open(sFolder, facts, &sError)) {
    return Fail(kExitConfiguration, sError);
  }

  std::shared_ptr<grpc::ServerCredentials> credentials;
  CTlsMaterial tls;
  if (options.m_bInsecure) {
    std::fprintf(stderr, "trevora-sila: warning: --insecure: plaintext without TLS; anyone on the network can read "
                         "and drive this sampler\n");
    credentials = grpc::InsecureServerCredentials();
  } else {
    const CTlsSource source{options.m_sCertificate, options.m_sKey, options.m_sCa};
    if (!LoadTlsMaterial(sFolder, source, identity.GetUuid(), {options.m_sListenHost}, &tls, &sError)) {
      return Fail(kExitConfiguration, sError);
    }
    if (tls.m_bMadeNow) {
      std::fprintf(stderr, "trevora-sila: made a self-signed certificate for this server: %s/server.crt\n", sFolder.c_str());
    }
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({tls.m_sKeyPem, tls.m_sCertificatePem});
    credentials = grpc::SslServerCredentials(ssl);
  }

  // The sampler first: a server that cannot reach its sampler has nothing to serve.
  CSamplerHost host;
  const int nHostEvents = host.Subscribe([](const CHostEvent& event) {
    if (event.m_eKind == EHostEvent::Notice || event.m_eKind == EHostEvent::Message) {
      std::fprintf(stderr, "trevora-sila: %s\n", event.m_strText.c_str());
    }
  });
  try {
    CHostOptions hostOptions;
    hostOptions.m_strPort = options.m_sPort;
    hostOptions.m_bSimulator = options.m_bSimulator;
    host.Open(hostOptions);
  } catch (const CHostError& error) {
    return Fail(error.GetKind() == EHostError::Port ? kExitPort : kExitConfiguration,
                std::string(error.what()) + (error.GetHint().empty() ? "" : "\n" + error.GetHint()));
  }
  std::fprintf(stderr, "trevora-sila: the sampler is on %s (%s)\n", host.GetLocation().m_strDevice.c_str(),
               host.GetLocation().Describe().c_str());

  CStreamCounter streams(options.m_bVerbose);
  CAutosamplerServiceImpl autosamplerService(host, streams);
  CDnsSdAnnouncer announcer;
  CSiLAServiceImpl silaService(identity, [&] {
    announcer.SetTxt(MakeSilaTxt(identity.GetName(), facts.m_sDescription, tls.m_sCaPem));
  });

  grpc::ServerBuilder builder;
  // A thread serves each call while it lasts (a response stream for as long as it is open): a
  // client that leaves its subscriptions open would otherwise take threads until the machine
  // has none, for this server and every other program on it.
  grpc::ResourceQuota quota("trevora-sila");
  quota.SetMaxThreads(options.m_nMaxCalls);
  builder.SetResourceQuota(quota);
  // Without SO_REUSEPORT: a second server on the same address fails to listen instead of sharing it.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // A client that froze, or whose machine left the network without closing its connection,
  // would keep its subscriptions (and their threads, counted against --max-calls) for the two
  // hours of TCP's own keepalive: its connection is pinged once it has been silent for a while,
  // and closed with its calls when the ping goes unanswered. An idle subscription sends nothing,
  // so pings go on without data for as long as the connection lasts.
  const int nKeepaliveMs = options.m_nKeepaliveSeconds * 1000;
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, nKeepaliveMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, std::min(nKeepaliveMs, 20000));
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_SENT_PING_INTERVAL_WITHOUT_DATA_MS, nKeepaliveMs);
  int nPort = 0;
  builder.AddListeningPort(options.m_sListen, credentials, &nPort);
  builder.RegisterService(&silaService);
  builder.RegisterService(&autosamplerService);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || nPort == 0) {
    return Fail(kExitListen, "cannot listen on " + options.m_sListen + " (is the address this machine's, and the port free?)");
  }
  std::printf("trevora-sila: listening on %s:%d (%s)\n", options.m_sListenHost.c_str(), nPort,
              options.m_bInsecure ? "plaintext" : "TLS");
  // A server without a standard output (a service's) still serves: only its starter's line is lost.
  FlushStandardOutput("trevora-sila");

  CServiceAnnouncement announcement;
  announcement.m_sInstance = identity.GetUuid();
  announcement.m_nPort = static_cast<uint16_t>(nPort);
  announcement.m_vecTxt = MakeSilaTxt(identity.GetName(), facts.m_sDescription, tls.m_sCaPem);
  if (!options.m_bNoDiscovery) {
    announcer.Start(announcement);
  }

  int nSignal = 0;
  for (;;) {
    while (sigwait(&endingSignals, &nSignal) != 0) {
    }
    if (nSignal != SIGTSTP) {
      break;
    }
    nSignal = SuspendServing(autosamplerService, endingSignals);
    if (nSignal != 0) {
      break;
    }
  }
  std::fprintf(stderr, "trevora-sila: SIG%s: making the sampler safe and shutting down\n", sigabbrev_np(nSignal));
  const CSafeStop safeStop = autosamplerService.Shutdown(nSignal);
  announcer.Stop();
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  server->Wait();
  host.Unsubscribe(nHostEvents);
  host.Close();
  if (safeStop.m_uLeft != 0) {
    SayWhatIsLeft(safeStop);
    std::fprintf(stderr, "trevora-sila: stopped, with the sampler not safe\n");
    return kExitNotSafe;
  }
  std::fprintf(stderr, "trevora-sila: stopped\n");
  return 0;
}
