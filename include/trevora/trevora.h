// The whole interface of the trevora module in one include, for a host: the autosampler control
// object, the inlet device base classes, the shared link and its registry, the platform types
// and libraries they use, and the host library's session on top of them. Ownership and threads are as each class's own header says.
// The CMake target trevora::trevora links the module; a host that calls the host library
// (CSamplerHost and the functions of host/) links trevora::host, which brings the module along.
#pragma once

// The platform: MFC-style basics, windows, files, locks and the millisecond clock.
#include "platform/mfc/Afx.h"

// The host support library and the handlers a host installs.
#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/hostsupport/HostSupport.h"

// The serial port library and its settings registry.
#include "platform/serialport/CSerialComms.h"
#include "platform/serialport/CSerialPortException.h"
#include "platform/serialport/PortDiscovery.h"
#include "platform/serialport/SerialSession.h"
#include "platform/serialport/SettingsRegistry.h"

// The file access library: CFileS, and the guards every file read or written goes through.
#include "platform/fileaccess/CFileAccessError.h"
#include "platform/fileaccess/CFileS.h"
#include "platform/fileaccess/CLineReader.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/OutputFile.h"
#include "platform/fileaccess/TextChecks.h"
#include "platform/fileaccess/TomlNesting.h"

// The method record library.
#include "platform/methodrecord/CMethodFileError.h"
#include "platform/methodrecord/CPersistentObject.h"
#include "platform/methodrecord/CTalvaneTX500Method.h"
#include "platform/methodrecord/MethodFile.h"
#include "platform/methodrecord/MethodFileFormat.h"
#include "platform/methodrecord/MethodNames.h"

// The inlet device framework.
#include "inletframework/InletDevices.h"
#include "inletframework/TrevoraExport.h"

// The shared link to the sampler and the registry of windows that share it.
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"

// The control object and the racks of its methods.
#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/RackLayout.h"

// The host library (libtrevora_host.so, trevora::host): a session with the sampler in plain C++.
#include "host/HostError.h"
#include "host/HostEvents.h"
#include "host/HostExport.h"
#include "host/HostInterruption.h"
#include "host/HostMethods.h"
#include "host/HostOutcome.h"
#include "host/SampleList.h"
#include "host/SamplerHost.h"
#include "host/VialChecks.h"
