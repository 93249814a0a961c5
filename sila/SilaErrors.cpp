#include "sila/SilaErrors.h"

#include <cstdio>
#include <string_view>

#include "platform/fileaccess/TextChecks.h"

namespace silastd = sila2::org::silastandard;

namespace {

// The message as a client can decode it: a string field travels as UTF-8, and a client refuses
// the whole error when it is not (a file name of another encoding in the text). Each byte that
// is not part of well-formed UTF-8 is written \xNN, as the trevora program shows it.
std::string Utf8Message(std::string_view text) {
  std::string sText;
  for (std::size_t nBad = FindInvalidUtf8(text); nBad != std::string_view::npos; nBad = FindInvalidUtf8(text)) {
    char szByte[5];
    std::snprintf(szByte, sizeof szByte, "\\x%02x", static_cast<unsigned char>(text[nBad]));
    sText.append(text.substr(0, nBad)).append(szByte);
    text.remove_prefix(nBad + 1);
  }
  return sText.append(text);
}

// A client reads the error from the call's status message, a header of its trailers, and gRPC's
// clients take no header block past 8 KiB by default: the call then ends RESOURCE_EXHAUSTED and
// the error is never read. A longer message (a parameter of thousands of characters quoted back, the
// list of a methods folder of hundreds of methods) keeps its start and its end, cut before a
// character, and says how much was left out between them; the Base64 of the whole error stays
// well inside the bound.
constexpr std::size_t kMaxMessage = 4000;
constexpr std::size_t kKeptHead = 2600;
constexpr std::size_t kKeptTail = 1200;

bool ContinuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::string BoundedMessage(std::string sText) {
  if (sText.size() <= kMaxMessage) {
    return sText;
  }
  std::size_t nHeadEnd = kKeptHead;
  while (nHeadEnd > 0 && ContinuesCharacter(sText[nHeadEnd])) {
    --nHeadEnd;
  }
  std::size_t nTailStart = sText.size() - kKeptTail;
  while (nTailStart < sText.size() && ContinuesCharacter(sText[nTailStart])) {
    ++nTailStart;
  }
  return sText.substr(0, nHeadEnd) + " [" + std::to_string(nTailStart - nHeadEnd) + " bytes left out] " +
         sText.substr(nTailStart);
}

// The message as the client gets it: UTF-8, and short enough to arrive.
std::string ClientMessage(std::string_view text) { return BoundedMessage(Utf8Message(text)); }

}  // namespace

std::string EncodeBase64(const std::string& sBytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sText;
  sText.reserve((sBytes.size() + 2) / 3 * 4);
  size_t nAt = 0;
  for (; nAt + 3 <= sBytes.size(); nAt += 3) {
    const unsigned nBits = (static_cast<unsigned char>(sBytes[nAt]) << 16) |
                           (static_cast<unsigned char>(sBytes[nAt + 1]) << 8) | static_cast<unsigned char>(sBytes[nAt + 2]);
    for (int nShift = 18; nShift >= 0; nShift -= 6) {
      sText += kAlphabet[(nBits >> nShift) & 0x3f];
    }
  }
  const size_t nLeft = sBytes.size() - nAt;
  if (nLeft > 0) {
    unsigned nBits = static_cast<unsigned char>(sBytes[nAt]) << 16;
    if (nLeft == 2) {
      nBits |= static_cast<unsigned char>(sBytes[nAt + 1]) << 8;
    }
    sText += kAlphabet[(nBits >> 18) & 0x3f];
    sText += kAlphabet[(nBits >> 12) & 0x3f];
    sText += nLeft == 2 ? kAlphabet[(nBits >> 6) & 0x3f] : '=';
    sText += '=';
  }
  return sText;
}

grpc::Status SiLAErrorStatus(const silastd::SiLAError& error) {
  return grpc::Status(grpc::StatusCode::ABORTED, EncodeBase64(error.SerializeAsString()));
}

grpc::Status ValidationErrorStatus(const std::string& sParameterFqi, const std::string& sMessage) {
  silastd::SiLAError error;
  error.mutable_validationerror()->set_parameter(sParameterFqi);
  error.mutable_validationerror()->set_message(ClientMessage(sMessage));
  return SiLAErrorStatus(error);
}

grpc::Status DefinedErrorStatus(const std::string& sErrorFqi, const std::string& sMessage) {
  silastd::SiLAError error;
  error.mutable_definedexecutionerror()->set_erroridentifier(sErrorFqi);
  error.mutable_definedexecutionerror()->set_message(ClientMessage(sMessage));
  return SiLAErrorStatus(error);
}

grpc::Status UndefinedErrorStatus(const std::string& sMessage) {
  silastd::SiLAError error;
  error.mutable_undefinedexecutionerror()->set_message(ClientMessage(sMessage));
  return SiLAErrorStatus(error);
}

grpc::Status FrameworkErrorStatus(EFrameworkErrorType eType, const std::string& sMessage) {
  silastd::SiLAError error;
  error.mutable_frameworkerror()->set_errortype(eType);
  error.mutable_frameworkerror()->set_message(ClientMessage(sMessage));
  return SiLAErrorStatus(error);
}
