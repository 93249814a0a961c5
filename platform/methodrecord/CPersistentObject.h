// The persistent base of the object archive library: an object that reads itself from a file
// and writes itself to one through Archive. Each object is owned by whoever made it and used by
// one thread at a time.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CObject.h"

class CFileS;

class TREVORA_EXPORT CPersistentObject : public CObject {
  DECLARE_DYNAMIC(CPersistentObject)
 public:
  enum ArchiveMode { archiveRead = 0, archiveWrite = 1 };

  ~CPersistentObject() override;

  // nMode archiveRead reads the object from the file, archiveWrite writes it there. A result
  // above 0 means done; 0 or less means not, and the object is as it was before the call.
  virtual int Archive(CFileS* pFile, int nMode) = 0;

 protected:
  CPersistentObject();
  CPersistentObject(const CPersistentObject& other);
  CPersistentObject& operator=(const CPersistentObject& other);
};
