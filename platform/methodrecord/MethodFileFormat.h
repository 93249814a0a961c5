// The method file format: TOML text to a method record and back, with the reason and the place
// of every fault. Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileaccess/InputFile.h"
#include "platform/methodrecord/CMethodFileError.h"
#include "platform/methodrecord/CTalvaneTX500Method.h"
#include "platform/mfc/AfxTypes.h"

inline constexpr const char* kMethodFileKind = "TalvaneTX500";
inline constexpr int kMethodFileVersion = 1;
// A method file is a dozen lines; anything near this size is not one, and is not read whole.
inline constexpr std::size_t kMaxMethodFileBytes = static_cast<std::size_t>(kMethodFileInput.m_nMaxBytes);

// The longest wait a method may ask for after the rinse or with the probe down, in seconds: an
// hour. A probe dwells seconds in a vial and a rinse takes seconds to a few minutes; an hour is
// far beyond both, and a bound that a typed slip (milliseconds for seconds) does not pass unseen.
inline constexpr int kMaxMethodWaitSeconds = 3600;

// Reads the text of a method file into method. pszFile names the file in the reasons.
// TRUE when the text is a method; FALSE when not, with method untouched and the first fault in
// *pError. Settings the record does not know are passed over, each noted in *pWarnings.
TREVORA_EXPORT BOOL ParseMethodText(std::string_view text, LPCTSTR pszFile, CTalvaneTX500Method& method,
                                    CMethodFileError* pError = nullptr,
                                    std::vector<CMethodFileError>* pWarnings = nullptr);

// The text of the method file for method. FALSE, with the reason in *pError, when the
// description is not UTF-8 text (a TOML file holds nothing else), or a wait is outside 0 to
// kMaxMethodWaitSeconds (the file would not load again).
TREVORA_EXPORT BOOL FormatMethodText(const CTalvaneTX500Method& method, std::string& strText,
                                     CMethodFileError* pError = nullptr);
