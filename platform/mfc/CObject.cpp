/*
 * Answers run-time type questions by walking a chain of static class records, from the object's
 * own record, found through the virtual GetRuntimeClass, up to CObject, whose null base ends the
 * walk.
 */
#include "platform/mfc/CObject.h"

#include <cstring>

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
    // Equal names match too, so two records of one class at different addresses count as the same.
    // A null pBaseClass gives FALSE.
    if (p == pBaseClass ||
        (pBaseClass != nullptr && std::strcmp(p->m_lpszClassName, pBaseClass->m_lpszClassName) == 0)) {
      return TRUE;
    }
  }
  return FALSE;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

CObject::~CObject() = default;

// Nothing of the module serialises through CArchive; a class that does overrides this.
void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(CDumpContext&) const {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }
