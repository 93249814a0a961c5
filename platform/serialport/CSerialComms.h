// CSerialComms: one RS-232 port (a real port, a /dev/serial/by-id link or a pseudo-terminal),
// opened exclusively and raw, with its settings kept under a registry key. The object owns its
// descriptor. One thread at a time may read; writes may come from several threads only when the
// caller serialises them (the autosampler link does, with its write lock).
//
// Faults of an open port (the device hung up or vanished, a write that cannot finish within the
// time-out) raise CSerialPortException*; everything else is a FALSE / 0 / empty result, with
// the reason in GetLastFailure. Every wait runs against one deadline of the time-out on a
// monotonic clock, whatever the line does meanwhile.
#pragma once

#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"
#include "platform/serialport/CSerialPortException.h"

class TREVORA_EXPORT CSerialComms : public CFile {
 public:
  // A port whose settings live under the registry key (e.g. "Inlets\\InletKernel\\Trevora").
  // The integer is the port's index, kept for hosts that number their ports; 0 means "the one
  // the key names". An index n >= 1 stands for /dev/ttyS<n-1> (COM1 is /dev/ttyS0) when the
  // key names no Port. Nothing is opened or read yet.
  CSerialComms(const CString& strRegistryKey, int nPortIndex);
  // A port without a registry key: /dev/ttyS<n-1>, with the built-in settings (9600 baud,
  // 8 data bits, no parity, one stop bit, a time-out of 1000 ms, carriage return ends a line).
  explicit CSerialComms(int nPortIndex = 1);
  ~CSerialComms() override;  // closes the port if open

  // Take effect on the next open. SetNumberOfStopBits takes 0, 1 or 2 and SetBaudRate a rate
  // that termios knows (50 ... 4000000); FALSE, and nothing changed, for another value. The
  // time-out (milliseconds) and the end-of-data character count from the next wait on.
  BOOL SetEndOfDataChar(char chEndOfData);
  BOOL SetTimeout(DWORD dwMilliseconds);
  // 0 one, 1 one and a half, 2 two. Linux has no one and a half stop bits: 1 gives two, which a
  // receiver that expects one and a half reads as well.
  BOOL SetNumberOfStopBits(int nStopBits);
  BOOL SetBaudRate(DWORD dwBaudRate);

  // Stores BaudRate, StopBits, Timeout and EndOfDataChar under the key, leaving every other
  // value of the file as it is. FALSE when the file cannot be written (GetLastFailure says why).
  // A registry file that did not parse is kept beside the new one: GetLastRegistryNotice says
  // where. A write that fails (the lock not had in time, a link to nothing) is also told once to
  // the registry's notice handler: the port opens with its settings all the same.
  BOOL WriteToRegistry();

  // The character, all at once within the time-out; FALSE when the port is not open.
  virtual BOOL WriteChar(char ch);
  // The next character received, or 0 at once when none is waiting.
  virtual char ReadChar();
  // Writes the first nLength characters, unchanged, all of them; adds nothing. FALSE when the
  // port is not open; raises CSerialPortException* when the device is gone or the characters
  // cannot all be sent within the time-out.
  virtual BOOL WriteString(CString strText, int nLength);
  virtual BOOL WriteString(CString strText);
  // What has been received and is waiting, without waiting for more (at most kMaxReadString
  // characters, so that a line that never falls silent cannot hold the call).
  virtual CString ReadString();
  // Opens the device named by the key's Port; FALSE with the reason in GetLastFailure.
  // Port, DataBits (5-8, default 8) and Parity ("N", "E", "O", "none", "even" or "odd", default
  // none) are read from the registry file at each open, so that a change to the file counts
  // at the next open. TRUE at once when the port is open already.
  virtual BOOL OpenSerialPort();
  // TRUE when the port is closed afterwards (also when it was not open). Output still on its
  // way is given up to the time-out to leave, then dropped, so that closing never hangs.
  virtual BOOL CloseSerialPort();
  // The next character within the time-out, or 0.
  virtual char WaitForIncomingChar();
  // The next line without its end-of-data character, or an empty string when no whole line
  // arrives within the time-out (one deadline for the whole line).
  // An empty line gives an empty string too. Characters after the end-of-data character stay
  // for the next call. Of a line longer than kMaxLineLength the first kMaxLineLength characters
  // are kept and the rest, up to its end-of-data character, is discarded. A device server whose
  // stream can no longer be read as data (a Telnet subnegotiation without end) raises
  // CSerialPortException* instead of the empty string of a time-out.
  virtual CString WaitForIncomingString();

  // Closing the file closes the port the same way.
  void Close() override;

  BOOL IsPortOpen() const;
  // Why the last open, close, write or registry call failed: the device path and the OS's words.
  const CString& GetLastFailure() const;
  // The device path the last open used (or would use).
  CString GetPortName() const;
  // What the last registry write did beyond what was asked (a file that did not parse, kept
  // under another name), for the user to be told; else empty.
  const CString& GetLastRegistryNotice() const;
  // Characters received and not yet taken: never more than kMaxLineLength plus one read.
  int GetBufferedCount() const;
  // True when the device has gone since the port was opened (it hung up: the adapter pulled,
  // the far end of a pseudo-terminal closed; or the device server closed or reset the
  // connection), seen without waiting and without taking anything that waits. False when the
  // port is not open, or while the device is there. Never raises.
  bool HasDeviceGone() const;
  // Throws away what has been received and not yet taken, and what is waiting on the line,
  // without waiting: at most nMaxCharacters, so that a line that never falls silent cannot hold
  // the call. What is beyond the limit stays. Nothing when the port is not open.
  void DiscardReceived(int nMaxCharacters);
  // One exchange in one hold of the port's locks: DiscardReceived(nMaxDrain) (none when 0), the
  // command written whole as WriteString does, then the next line as WaitForIncomingString
  // gives it. TRUE with the line in strLine; FALSE when no whole line came within the time-out
  // (strLine holds what came of one, as WaitForIncomingString would give it), when the line was
  // empty (which WaitForIncomingString cannot tell from none), or when the port is not open
  // (nothing written). The traffic monitor is given the write and the line as the three calls
  // give them: with bReportTraffic, or, in the first form, when a monitor is set.
  BOOL ExchangeLine(const CString& strCommand, CString& strLine, int nMaxDrain);
  BOOL ExchangeLine(const CString& strCommand, CString& strLine, int nMaxDrain, bool bReportTraffic);

  DWORD GetBaudRate() const;
  DWORD GetTimeout() const;
  int GetNumberOfStopBits() const;
  char GetEndOfDataChar() const;
  int GetDataBits() const;
  char GetParity() const;  // 'N', 'E' or 'O'
  const CString& GetRegistryKey() const;

  // Longest line WaitForIncomingString keeps; the rest of a longer line is discarded.
  static constexpr int kMaxLineLength = 4096;
  // Most characters one ReadString gives.
  static constexpr int kMaxReadString = 16 * kMaxLineLength;

 protected:
  // Reads Port, DataBits, Parity (and what WriteToRegistry stores) from the key into the port;
  // returns how many values were found.
  // A value that is out of range or of the wrong kind is not taken and not counted; the last
  // such value is named in GetLastFailure. Values read here count until the next open reads
  // Port, DataBits and Parity afresh.
  UINT ViewRegistry();
  // Writes defaults for the key's values that are missing; returns how many it wrote.
  // The defaults are the port's current BaudRate, StopBits, Timeout and EndOfDataChar, DataBits 8
  // and Parity "N". Port has no default (only the user knows where the sampler is plugged in).
  // 0 also when the file cannot be read or written (GetLastFailure says why).
  UINT SetupRegistry();

 public:
  // The port's inside, defined within the library only.
  struct CImpl;

 private:
  CImpl* m_pImpl;
};
