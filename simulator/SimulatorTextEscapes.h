// Reads the texts that trevora-sim takes on its command line (--stale, --error-reply), where a
// carriage return or a raw byte has to be typed as an escape. A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

// Decodes \r, \n, \t, \0, \\ and \xHH (two hex digits); every other byte stands for itself.
// On a bad escape says which and at which byte (counted from 1), and returns false.
bool DecodeTextEscapes(std::string_view sText, std::string* pBytes, std::string* pError);
