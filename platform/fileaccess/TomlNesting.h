// The depth of a TOML text, measured before a TOML parser sees it: the parser recurses once a
// level and has no limit of its own, so that a file of a few hundred kilobytes of "a.a.a..." or
// "[[[[..." would overflow the stack. Tables, arrays, inline tables and the parts of dotted keys
// (in headers and in key/value pairs) all count; strings, comments and escapes are read as TOML
// reads them. A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/fileaccess/CFileAccessError.h"
#include "platform/mfc/AfxTypes.h"

// Far beyond any settings file (a method is 2 deep, the registry 4) and far within the stack.
inline constexpr int kMaxTomlDepth = 64;

// The line (from 1) at which the text first goes deeper than nMaxDepth; 0 when it never does.
TREVORA_EXPORT int FindTomlDepthPastLimit(std::string_view text, int nMaxDepth = kMaxTomlDepth);

// False, with the file, the line and the limit in error, when the text goes deeper than
// nMaxDepth.
TREVORA_EXPORT bool CheckTomlDepth(std::string_view text, const std::string& strFile, CFileAccessError& error,
                                   int nMaxDepth = kMaxTomlDepth);
