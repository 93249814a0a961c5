// trevora-sila's configuration folder (server UUID and name, TLS certificate and key) and the
// file operations on it: whole reads, and writes that leave either the old file or the new one.
// Plain functions; any thread, but one writer a file at a time.
#pragma once

#include <string>
#include <sys/types.h>

// $XDG_CONFIG_HOME/trevora/sila, else ~/.config/trevora/sila.
std::string DefaultConfigFolder();
// Creates the folder and its parents (mode 0700 for the ones it makes); false with the reason.
bool MakeFolder(const std::string& sPath, std::string* pError);
// False when the file does not exist (pError then empty) or cannot be read (pError says why).
bool ReadWholeFile(const std::string& sPath, std::string* pText, std::string* pError);
// Writes a temporary file beside the target, syncs it and renames it over the target.
bool WriteFileAtomically(const std::string& sPath, const std::string& sText, mode_t nMode, std::string* pError);
