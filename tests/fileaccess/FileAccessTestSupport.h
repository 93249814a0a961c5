// Files of every kind for the file access tests, made in a test's own folder: regular files,
// FIFOs, sockets and links; and a file's bytes, to show that nothing touched it. Any thread, one
// folder per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ScopedTempDir.h"

inline void PutFile(const std::string& strPath, const std::string& strText) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file.write(strText.data(), static_cast<std::streamsize>(strText.size()));
  ASSERT_TRUE(file.good()) << strPath;
}

inline std::string FileBytes(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A listening Unix socket at the path; the descriptor stays open for the test (closed by the
// process's end, or by the caller).
inline int MakeSocketFile(const std::string& strPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, strPath.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot make a socket at " << strPath;
  }
  return fd;
}
