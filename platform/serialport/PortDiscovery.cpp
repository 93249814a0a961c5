/*
 * Lists the serial ports through libserialport and adds to each the by-id links that lead to it.
 * EnumerateSerialPorts fills one record per port while the library's list is still alive, then
 * frees the list and sorts the records. FindByIdLinks reads the folder afresh for each port and
 * matches by resolved path.
 */
#include "platform/serialport/PortDiscovery.h"

#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>

namespace {

// libserialport returns null for a text it does not have; that becomes an empty string.
CString Text(const char* psz) { return CString(psz != nullptr ? psz : ""); }

// Empty when the path cannot be resolved, for example a link whose device is gone.
CString RealPath(const CString& strPath) {
  char resolved[PATH_MAX];
  return ::realpath(strPath, resolved) != nullptr ? CString(resolved) : CString();
}

}  // namespace

std::vector<CString> FindByIdLinks(const CString& strDevice, const char* pszByIdFolder) {
  std::vector<CString> links;
  const CString strTarget = RealPath(strDevice);
  // An unresolved device must stop here: its empty path would equal that of every dangling link in
  // the folder.
  if (strTarget.IsEmpty() || pszByIdFolder == nullptr) {
    return links;
  }
  DIR* pFolder = ::opendir(pszByIdFolder);
  if (pFolder == nullptr) {
    return links;
  }
  while (const struct dirent* pEntry = ::readdir(pFolder)) {
    const std::string name = pEntry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const CString strLink = CString(pszByIdFolder) + "/" + name.c_str();
    if (RealPath(strLink) == strTarget) {
      links.push_back(strLink);
    }
  }
  ::closedir(pFolder);
  // readdir gives the entries in no set order.
  std::sort(links.begin(), links.end());
  return links;
}

std::vector<CSerialPortInfo> EnumerateSerialPorts(CString* pError, const char* pszByIdFolder) {
  std::vector<CSerialPortInfo> ports;
  if (pError != nullptr) {
    pError->Empty();
  }
  struct sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) {
    if (pError != nullptr) {
      char* pszMessage = sp_last_error_message();
      *pError = "cannot list the serial ports: " + Text(pszMessage);
      // The message belongs to the library's allocator, so it is released here, after its text has
      // been used.
      sp_free_error_message(pszMessage);
    }
    return ports;
  }
  for (struct sp_port** p = list; *p != nullptr; ++p) {
    CSerialPortInfo info;
    info.m_strDevice = Text(sp_get_port_name(*p));
    info.m_strDescription = Text(sp_get_port_description(*p));
    switch (sp_get_port_transport(*p)) {
      case SP_TRANSPORT_USB: {
        info.m_strTransport = "usb";
        int nVendor = -1;
        int nProduct = -1;
        // The ids are taken over only on success; otherwise the record keeps its -1.
        if (sp_get_port_usb_vid_pid(*p, &nVendor, &nProduct) == SP_OK) {
          info.m_nUsbVendorId = nVendor;
          info.m_nUsbProductId = nProduct;
        }
        info.m_strManufacturer = Text(sp_get_port_usb_manufacturer(*p));
        info.m_strProduct = Text(sp_get_port_usb_product(*p));
        info.m_strSerialNumber = Text(sp_get_port_usb_serial(*p));
        break;
      }
      case SP_TRANSPORT_BLUETOOTH:
        info.m_strTransport = "bluetooth";
        break;
      default:
        info.m_strTransport = "native";
        break;
    }
    info.m_byIdLinks = FindByIdLinks(info.m_strDevice, pszByIdFolder);
    ports.push_back(std::move(info));
  }
  // The texts read in the loop belong to the list's ports, so it is freed only after the last one.
  sp_free_port_list(list);
  std::sort(ports.begin(), ports.end(),
            [](const CSerialPortInfo& a, const CSerialPortInfo& b) { return a.m_strDevice < b.m_strDevice; });
  return ports;
}
