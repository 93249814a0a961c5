// The output guard: an output never destroys an input. An output path that names the same file
// as one of the inputs (same device and inode, through symbolic and hard links and any other
// spelling of the path) is refused before anything is written, and a whole-file output is
// written into a replacement beside it (CFileS) that takes its place at Commit, whole or not at
// all. A COutputFile owns its replacement; one thread at a time may use an object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileaccess/CFileAccessError.h"
#include "platform/fileaccess/CFileS.h"
#include "platform/mfc/AfxTypes.h"

struct CFileIdentity {
  std::uint64_t m_nDevice = 0;
  std::uint64_t m_nInode = 0;
};

// The file the path names, links followed; false when there is none (or it cannot be looked at).
TREVORA_EXPORT bool GetFileIdentity(const std::string& strPath, CFileIdentity& identity);
// True when both paths name one existing file.
TREVORA_EXPORT bool IsSameFile(const std::string& strPath, const std::string& strOther);

// False, with the reason in error, when strOutput names the same file as one of inputs. An
// output that does not exist yet is no input.
TREVORA_EXPORT bool CheckOutputIsNotInput(const std::string& strOutput, const std::vector<std::string>& inputs,
                                          CFileAccessError& error);

// Why CFileS could not open a replacement for a file, in words; pszWhat names the file
// ("a method file") in "cannot write ... there".
TREVORA_EXPORT std::string DescribeReplacementFailure(const CFileException& error, const char* pszWhat);

class TREVORA_EXPORT COutputFile {
 public:
  COutputFile() = default;
  // An output never committed is removed; the file in its place stays as it was.
  ~COutputFile() = default;
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  // Checks the inputs, then opens the replacement. False with the reason when the output is an
  // input, is a folder or not a regular file, is a link to nothing, or cannot be made there.
  bool Open(const std::string& strPath, const std::vector<std::string>& inputs, CFileAccessError& error);
  // Appends to the replacement; the file in place is not touched before Commit.
  bool Write(std::string_view text, CFileAccessError& error);
  // Flushes the replacement to the disk and renames it into place.
  bool Commit(CFileAccessError& error);
  // Gives the replacement up; the file in place stays as it was.
  void Abort();

  bool IsOpen() const { return m_file.IsPendingReplacement() != FALSE; }
  const std::string& GetPath() const { return m_strPath; }

 private:
  bool Fail(CFileAccessError& error, const std::string& strStep, int nOsError);

  CFileS m_file;
  std::string m_strPath;
};

// Open, Write and Commit in one call: the file holds text, or is as it was.
TREVORA_EXPORT bool WriteWholeFile(const std::string& strPath, std::string_view text,
                                   const std::vector<std::string>& inputs, CFileAccessError& error);
