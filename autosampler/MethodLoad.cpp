/*
 * Reads a method's record from the file its name leads to; loading keeps just the default vial,
 * which StartMethod injects when given a name alone.
 */
#include "autosampler/MethodLoad.h"

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/RackGeometry.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/fileaccess/CFileS.h"

int ReadMethodByName(const CString& strMethod, CTalvaneTX500Method& method) {
  CString strFile(strMethod);
  AddMethodFileExtension(kMethodKind, strFile);
  CFileS file;
  if (!file.Open(strFile, 0, nullptr)) {
    return 0;
  }
  if (method.Archive(&file, 0) <= 0) {
    return 0;  // the file object releases the file
  }
  file.Close();
  return 1;
}

int CTrevoraAutoSampler::LoadMethod(const CString& strMethod) {
  CTalvaneTX500Method method;
  if (!ReadMethodByName(strMethod, method)) {
    return 0;
  }
  // Reached only after a successful read, so a failed load leaves the earlier default vial in
  // force.
  s_nDefaultVial = method.m_nDefaultVial;
  return 1;
}
