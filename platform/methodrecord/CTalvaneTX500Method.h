// The TX-500 method record: the settings of one autosampler method, read from and written to a
// method file through Archive. A record is a plain value, owned by whoever made it; one thread
// at a time may use an object.
#pragma once

#include <vector>

#include "platform/methodrecord/CMethodFileError.h"
#include "platform/methodrecord/CPersistentObject.h"
#include "platform/mfc/CString.h"

class TREVORA_EXPORT CTalvaneTX500Method : public CPersistentObject {
  DECLARE_DYNAMIC(CTalvaneTX500Method)
 public:
  static constexpr int kRackCount = 4;

  // A method that has never been read: racks of type 0, no rinse, no standards, no waits,
  // vial 1 as the default and a probe-down value of 0.
  CTalvaneTX500Method();
  CTalvaneTX500Method(const CTalvaneTX500Method& other);
  CTalvaneTX500Method& operator=(const CTalvaneTX500Method& other);
  ~CTalvaneTX500Method() override;

  // archiveRead: reads the file pFile has open for reading (the whole of it, at most
  // kMaxMethodFileBytes). archiveWrite: writes the record into the replacement pFile has open
  // for writing and commits it, so that the file is replaced whole or not at all.
  // 1 when done. 0 when not: the settings are as they were, and GetLastArchiveError says why.
  int Archive(CFileS* pFile, int nMode) override;

  // What the last Archive call found: the reason it failed (empty after success), and what it
  // passed over while reading (settings this record does not know).
  const CMethodFileError& GetLastArchiveError() const { return m_lastError; }
  const std::vector<CMethodFileError>& GetLastArchiveWarnings() const { return m_lastWarnings; }

  // The settings the module reads, each a 32-bit signed integer, in this order.
  int m_nRackType[kRackCount];  // racks 1 to 4
  int m_bRinse;                 // nonzero: rinse the probe with each injection
  int m_bStandards;             // nonzero: vial numbers name standard positions
  int m_nRinseTime;             // seconds
  int m_nDownTime;              // seconds
  int m_nDefaultVial;
  int m_nDownValue;  // the number sent with "DOWN="

  // Settings kept for the user; the module does not read them.
  CString m_strDescription;

 private:
  CMethodFileError m_lastError;
  std::vector<CMethodFileError> m_lastWarnings;
};
