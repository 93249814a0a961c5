// trevora-sila's configuration folder (server UUID and name, TLS certificate and key) and the
// file operations on it: whole reads, and writes that leave either the old file or the new one.
// Plain functions; any thread, but one writer a file at a time.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/fileaccess/InputFile.h"

// $XDG_CONFIG_HOME/trevora/sila, else ~/.config/trevora/sila.
std::string DefaultConfigFolder();
// Creates the folder and its parents (mode 0700 for the ones it makes); false with the reason.
bool MakeFolder(const std::string& sPath, std::string* pError);
// The server's own files: its UUID, its name of at most 255 characters.
inline constexpr CInputKind kServerUuidInput{"server UUID file", std::uint64_t{64} << 10};
inline constexpr CInputKind kServerNameInput{"server name file", std::uint64_t{64} << 10};
// A certificate (with its chain) or a key, in PEM.
inline constexpr CInputKind kPemInput{"PEM file", std::uint64_t{1} << 20};

// False when the file does not exist (pError then empty) or cannot be read (pError says why: also
// a FIFO, a device, a folder, a file larger than the kind allows, a link to nothing).
bool ReadWholeFile(const std::string& sPath, const CInputKind& kind, std::string* pText, std::string* pError);
// As ReadWholeFile, but a pipe (a FIFO, or `<(command)` of a shell) is read too, until its writer
// ends it, for at most nWaitMilliseconds: for files given on the command line, such as a key
// that is kept off the disk. A FIFO that no process writes reads as empty, at once.
bool ReadFileOrPipe(const std::string& sPath, const CInputKind& kind, int nWaitMilliseconds, std::string* pText,
                    std::string* pError);
// Writes a replacement beside the target (beside a link's file, so that a link stays a link),
// syncs it and renames it over the target. The target keeps its permissions; a new file gets
// nMode (less the umask).
bool WriteFileAtomically(const std::string& sPath, const std::string& sText, mode_t nMode, std::string* pError);
