// CSerialComms: one RS-232 port (a real port, a /dev/serial/by-id link or a pseudo-terminal),
// opened exclusively and raw, with its settings kept under a registry key. The object owns its
// descriptor. One thread at a time may read; writes may come from several threads only when the
// caller serialises them (the autosampler link does, with its write lock).
#pragma once

#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"
#include "platform/serialport/CSerialPortException.h"

class TREVORA_EXPORT CSerialComms : public CFile {
 public:
  // A port whose settings live under the registry key (e.g. "Inlets\\InletKernel\\Trevora").
  // The integer is the port's index, kept for hosts that number their ports; 0 means "the one
  // the key names".
  CSerialComms(const CString& strRegistryKey, int nPortIndex);
  explicit CSerialComms(int nPortIndex = 1);
  ~CSerialComms() override;  // closes the port if open

  // Take effect on the next open.
  BOOL SetEndOfDataChar(char chEndOfData);
  BOOL SetTimeout(DWORD dwMilliseconds);
  BOOL SetNumberOfStopBits(int nStopBits);  // 0 one, 1 one and a half, 2 two
  BOOL SetBaudRate(DWORD dwBaudRate);

  // Stores BaudRate, StopBits, Timeout and EndOfDataChar under the key, leaving every other
  // value of the file as it is. FALSE when the file cannot be written (GetLastFailure says why).
  BOOL WriteToRegistry();

  virtual BOOL WriteChar(char ch);
  // The next character received, or 0 at once when none is waiting.
  virtual char ReadChar();
  // Writes the first nLength characters, unchanged, all of them; adds nothing.
  virtual BOOL WriteString(CString strText, int nLength);
  virtual BOOL WriteString(CString strText);
  // What has been received and is waiting, without waiting for more.
  virtual CString ReadString();
  // Opens the device named by the key's Port; FALSE with the reason in GetLastFailure.
  virtual BOOL OpenSerialPort();
  virtual BOOL CloseSerialPort();
  // The next character within the time-out, or 0.
  virtual char WaitForIncomingChar();
  // The next line without its end-of-data character, or an empty string when no whole line
  // arrives within the time-out (one deadline for the whole line).
  virtual CString WaitForIncomingString();

  BOOL IsPortOpen() const;
  // Why the last open, close or registry write failed: the device path and the OS's words.
  const CString& GetLastFailure() const;
  // The device path the last open used (or would use).
  CString GetPortName() const;

  DWORD GetBaudRate() const;
  DWORD GetTimeout() const;
  int GetNumberOfStopBits() const;
  char GetEndOfDataChar() const;
  int GetDataBits() const;
  char GetParity() const;  // 'N', 'E' or 'O'
  const CString& GetRegistryKey() const;

  // Longest line WaitForIncomingString keeps; the rest of a longer line is discarded.
  static constexpr int kMaxLineLength = 4096;

 protected:
  // Reads Port, DataBits, Parity (and what WriteToRegistry stores) from the key into the port;
  // returns how many values were found.
  UINT ViewRegistry();
  // Writes defaults for the key's values that are missing; returns how many it wrote.
  UINT SetupRegistry();

 private:
  struct CImpl;
  CImpl* m_pImpl;
};
