// The transcript file's format: one JSON object a line, {"t_ms":12.345,"dir":"rx","text":"..."}.
// Each byte of the text stands for itself as a code point U+0000 to U+00FF, so a reader gets the
// raw bytes back. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

// The bytes as a JSON string literal, quotes included: '"' and '\' escaped, CR, LF and TAB as
// \r \n \t, every other control byte, DEL and every byte from 0x80 as \u00XX.
std::string QuoteJsonBytes(std::string_view sBytes);

// One line of the file without its line feed. The time has three decimals and a '.' whatever
// the process locale.
std::string FormatTranscriptJsonLine(double dTimeMs, std::string_view sDirection, std::string_view sText);
