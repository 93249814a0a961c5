// The inside of a CSerialComms, shared by its two source files (the line I/O and the settings
// with their registry). Owned by the port object. The receive lock guards the line receiver
// and every read; the write lock every write; open and close take both. Settings that a wait
// reads while another thread may change them are atomic.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/serialport/CLineReceiver.h"
#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/CSerialTransport.h"

namespace SerialDefaults {
constexpr DWORD kBaudRate = 9600;
constexpr DWORD kTimeout = 1000;
constexpr char kEndOfData = '\r';
constexpr int kDataBits = 8;
constexpr char kParity = 'N';
}  // namespace SerialDefaults

struct CSerialComms::CImpl {
  CString strRegistryKey;
  int nPortIndex = 0;

  std::atomic<DWORD> dwBaudRate{SerialDefaults::kBaudRate};
  std::atomic<int> nStopBits{0};
  std::atomic<DWORD> dwTimeout{SerialDefaults::kTimeout};
  std::atomic<char> chEndOfData{SerialDefaults::kEndOfData};
  std::atomic<int> nDataBits{SerialDefaults::kDataBits};
  std::atomic<char> chParity{SerialDefaults::kParity};

  CString strPortName;
  CString strLastFailure;
  CString strRegistryNotice;

  std::mutex mxReceive;
  std::mutex mxWrite;
  std::atomic<bool> bOpen{false};
  std::unique_ptr<CSerialTransport> pTransport;
  CLineReceiver receiver{static_cast<size_t>(CSerialComms::kMaxLineLength), SerialDefaults::kEndOfData};
};

// "N", "E", "O", "none", "even" or "odd", any case, spaces around: the parity letter.
BOOL ParseSerialParity(const CString& strText, char& chParity);
// /dev/ttyS<n-1>, the device a host's port number n stands for.
CString ComPortDevice(int nPortIndex);

// Port, DataBits and Parity of the key, as the next open uses them.
struct CSerialPortChoice {
  CString strDevice;
  int nDataBits = SerialDefaults::kDataBits;
  char chParity = SerialDefaults::kParity;
};
BOOL ChooseSerialPort(const CString& strKey, int nPortIndex, CSerialPortChoice& choice, CString& strFailure);
