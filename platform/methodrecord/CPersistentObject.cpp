/*
 * Supplies the run-time class data and defaulted construction and copying for derived records,
 * which implement Archive themselves.
 */
#include "platform/methodrecord/CPersistentObject.h"

IMPLEMENT_DYNAMIC(CPersistentObject, CObject)

CPersistentObject::CPersistentObject() = default;
CPersistentObject::CPersistentObject(const CPersistentObject& other) = default;
CPersistentObject& CPersistentObject::operator=(const CPersistentObject& other) = default;
CPersistentObject::~CPersistentObject() = default;
