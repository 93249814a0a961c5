// The input guard: every file the program reads (method files, the registry file, sample lists)
// is opened here, so that what is not a regular file (a folder, a FIFO, a device, a socket) is
// refused before a byte is read, and a file larger than its kind may be is not read whole. The
// open never blocks: a FIFO without a writer is refused at once. A CInputFile owns the descriptor
// it opened; one thread at a time may use an object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fileaccess/CFileAccessError.h"
#include "platform/mfc/AfxTypes.h"

// What a kind of file is called in messages, and how large it may be.
struct CInputKind {
  const char* m_pszName;      // "method file", "registry file", "sample list"
  std::uint64_t m_nMaxBytes;  // 0: no limit on the whole (a file read as a stream)
};

// A method is a dozen lines: a file of a megabyte is not one.
inline constexpr CInputKind kMethodFileInput{"method file", std::uint64_t{1} << 20};
// The settings of a few ports; a megabyte holds some 40000 of them.
inline constexpr CInputKind kRegistryFileInput{"registry file", std::uint64_t{1} << 20};
// Read line by line (CLineReader), bounded by its lines, not by its size.
inline constexpr CInputKind kSampleListInput{"sample list", 0};

// What a file of this st_mode is when it is not a regular file, in words ("it is a FIFO (a named
// pipe), not a regular file"); empty for a regular file.
TREVORA_EXPORT std::string NotRegularReason(unsigned nMode);

// "1 MiB, 1048576 bytes" or "1000 bytes": a limit as messages give it.
TREVORA_EXPORT std::string DescribeByteLimit(std::uint64_t nBytes);

class TREVORA_EXPORT CInputFile {
 public:
  CInputFile() = default;
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // Opens the file for reading (O_NONBLOCK|O_NOCTTY, then fstat): false, with the reason in
  // error, when it cannot be opened, is not a regular file, or is larger than the kind allows.
  bool Open(const std::string& strPath, const CInputKind& kind, CFileAccessError& error);
  void Close();
  // Hands the descriptor to the caller, who closes it; the object is closed afterwards.
  int Detach();

  bool IsOpen() const { return m_fd >= 0; }
  int GetHandle() const { return m_fd; }
  const std::string& GetPath() const { return m_strPath; }
  // As fstat found it at the open.
  std::uint64_t GetDevice() const { return m_nDevice; }
  std::uint64_t GetInode() const { return m_nInode; }
  std::int64_t GetSize() const { return m_nSize; }
  unsigned GetMode() const { return m_nMode; }  // st_mode: the type and the permissions

  // Up to n bytes into buffer; 0 at the end. -1 with the reason in error when the system refused.
  long Read(char* pBuffer, std::size_t nCount, CFileAccessError& error);
  // The whole file from where the descriptor stands, within the kind's limit (a file that grew
  // past it since the open is refused too).
  bool ReadAll(std::string& strText, CFileAccessError& error);

 private:
  int m_fd = -1;
  std::string m_strPath;
  CInputKind m_kind{"file", 0};
  std::uint64_t m_nDevice = 0;
  std::uint64_t m_nInode = 0;
  std::int64_t m_nSize = 0;
  unsigned m_nMode = 0;
};

// The rest of the file behind fd (which the caller keeps), within the kind's limit; the reasons
// name strPath.
TREVORA_EXPORT bool ReadAllFromDescriptor(int fd, const std::string& strPath, const CInputKind& kind,
                                          std::string& strText, CFileAccessError& error);

// Open, ReadAll and close in one call.
TREVORA_EXPORT bool ReadInputFile(const std::string& strPath, const CInputKind& kind, std::string& strText,
                                  CFileAccessError& error);
