// What may be a method's name or a sample's name. A method's name becomes its file's name
// (NAME.tx500 in the methods folder) and both are shown on terminals and written into results,
// so neither may be empty or hold what a terminal acts on. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/mfc/AfxTypes.h"

// A file name is at most 255 bytes on Linux file systems, ".tx500" included.
inline constexpr std::size_t kMaxMethodNameBytes = 249;

// Empty when name may name a method; otherwise the reason it may not, in words: empty or only
// blanks, a control character (an escape sequence, say), not UTF-8, a "/" (a name is not a
// path: a method elsewhere is named by its path, ending in .tx500), a leading "." (a hidden
// file: "method new ''" would write ".tx500"), or too long for a file name.
TREVORA_EXPORT std::string CheckMethodName(std::string_view name);

// Empty when text may name a sample; otherwise why not: empty or only blanks, a control
// character, or not UTF-8.
TREVORA_EXPORT std::string CheckSampleName(std::string_view text);
