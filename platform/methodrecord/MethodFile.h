// Method files by path: open, read or write whole, and close, in one call each, with the reason
// when it fails. Used by hosts and the command line to load, save and check a method file.
// Any thread; a file is written by replacement, so a reader never sees half of a write.
#pragma once

#include <vector>

#include "platform/methodrecord/CMethodFileError.h"
#include "platform/methodrecord/CTalvaneTX500Method.h"
#include "platform/mfc/AfxTypes.h"

// TRUE when the file opened and read as a method; otherwise FALSE, method as it was, and the
// reason in *pError. Settings that were passed over are noted in *pWarnings.
TREVORA_EXPORT BOOL ReadMethodFile(LPCTSTR pszFile, CTalvaneTX500Method& method, CMethodFileError* pError = nullptr,
                                   std::vector<CMethodFileError>* pWarnings = nullptr);

// TRUE when the file now holds method; otherwise FALSE, the file as it was, no replacement
// left behind, and the reason in *pError.
TREVORA_EXPORT BOOL WriteMethodFile(LPCTSTR pszFile, const CTalvaneTX500Method& method,
                                    CMethodFileError* pError = nullptr);
