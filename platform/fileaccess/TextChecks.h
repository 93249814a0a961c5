// What text from a file or a user may hold before it names a file or reaches a terminal: UTF-8
// well-formedness, control characters (C0, DEL, and C1 written in UTF-8), and the text with its
// control characters and text-direction marks made visible for printing. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/mfc/AfxTypes.h"

// The offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or npos when all of it is.
TREVORA_EXPORT std::size_t FindInvalidUtf8(std::string_view text);

// How many characters well-formed UTF-8 text holds (the bytes that do not continue a character).
TREVORA_EXPORT std::size_t CountUtf8Characters(std::string_view text);

// The offset of the first control character: a byte below 0x20, 0x7F, or U+0080 to U+009F
// written in UTF-8 (C2 80 to C2 9F); npos when there is none. A terminal acts on each of these
// (ESC starts an escape sequence; U+009B is one on its own).
TREVORA_EXPORT std::size_t FindControlCharacter(std::string_view text);

// How a backslash of the text is shown: doubled, so that the visible form can be read back
// without doubt (a value, a name), or as it is (a message, where registry keys and toml++'s
// descriptions hold backslashes of their own).
enum class EBackslash { Doubled, AsItIs };

// The text as it can be printed: every control character, every Unicode text-direction mark
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069: they reorder what a terminal
// shows), and every byte that is not part of well-formed UTF-8, written as \xNN (a backslash as
// eBackslash says); the rest as it is.
TREVORA_EXPORT std::string MakeControlCharactersVisible(std::string_view text,
                                                        EBackslash eBackslash = EBackslash::Doubled);
