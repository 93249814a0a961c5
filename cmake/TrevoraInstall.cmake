# What `cmake --install` puts in place: the module's shared library, the host library on it and
# the platform libraries it imports, the headers a host compiles against (under include/trevora/, folder paths kept),
# the umbrella header <trevora/trevora.h>, the programs, the CMake package (trevora::trevora,
# trevora::mfc, ...) and trevora.pc. Included at the end of the top-level CMakeLists.txt, once
# every target exists.

include(CMakePackageConfigHelpers)

set(TREVORA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/trevora)
set(TREVORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/trevora)

# --- headers ---

# Every header of the module's folders is in exactly one of these two lists; the install test
# (tests/consumer) fails on a header that is in neither, so that a new one is a decision.
# Public: what a host needs to compile against the exported classes and functions.
set(TREVORA_PUBLIC_HEADERS
  platform/mfc/Afx.h
  platform/mfc/AfxTypes.h
  platform/mfc/CCriticalSection.h
  platform/mfc/CDialog.h
  platform/mfc/CException.h
  platform/mfc/CFile.h
  platform/mfc/CList.h
  platform/mfc/CObject.h
  platform/mfc/CString.h
  platform/mfc/CWnd.h
  platform/mfc/Clock.h
  platform/mfc/MessageMap.h
  platform/mfc/ModuleState.h
  platform/hostsupport/CCommunicationsException.h
  platform/hostsupport/HostAbort.h
  platform/hostsupport/HostSupport.h
  platform/fileaccess/CFileAccessError.h
  platform/fileaccess/CFileS.h
  platform/fileaccess/CLineReader.h
  platform/fileaccess/InputFile.h
  platform/fileaccess/OutputFile.h
  platform/fileaccess/TextChecks.h
  platform/fileaccess/TomlNesting.h
  platform/serialport/CSerialComms.h
  platform/serialport/CSerialPortException.h
  platform/serialport/PortDiscovery.h
  platform/serialport/SerialSession.h
  platform/serialport/SettingsRegistry.h
  platform/methodrecord/CMethodFileError.h
  platform/methodrecord/CPersistentObject.h
  platform/methodrecord/CTalvaneTX500Method.h
  platform/methodrecord/MethodFile.h
  platform/methodrecord/MethodFileFormat.h
  platform/methodrecord/MethodNames.h
  inletframework/CAutoSampler.h
  inletframework/CBaseCommsDialog.h
  inletframework/CDetector.h
  inletframework/CDummyCommsDialog.h
  inletframework/CGCSystem.h
  inletframework/CGenericExpRecord.h
  inletframework/CInletRawDataManager.h
  inletframework/CInletSystemStatus.h
  inletframework/COven.h
  inletframework/CPDADetector.h
  inletframework/CPump.h
  inletframework/CUVDetector.h
  inletframework/InletDevices.h
  inletframework/InletEnums.h
  inletframework/TrevoraExport.h
  seriallink/CTalvaneTX500SerialComms.h
  seriallink/LinkRegistry.h
  autosampler/CTrevoraAutoSampler.h
  autosampler/RackLayout.h
  host/HostError.h
  host/HostEvents.h
  host/HostExport.h
  host/HostInterruption.h
  host/HostMethods.h
  host/HostOutcome.h
  host/SampleList.h
  host/SamplerHost.h
  host/VialChecks.h)

# Module-internal: reachable by the module's own code and its tests, never installed.
set(TREVORA_INTERNAL_HEADERS
  platform/mfc/WindowTable.h
  platform/mfc/FormatAllocation.h
  platform/fileaccess/FileAccessText.h
  platform/serialport/CLineReceiver.h
  platform/serialport/CRfc2217Transport.h
  platform/serialport/CTcpTransport.h
  platform/serialport/NetworkPortName.h
  platform/serialport/PortHolder.h
  platform/serialport/TelnetCodec.h
  platform/serialport/CSerialCommsImpl.h
  platform/serialport/CSerialTransport.h
  platform/serialport/CTermiosTransport.h
  platform/serialport/SerialDeadline.h
  platform/serialport/RegistryDocument.h
  platform/serialport/RegistryFileWrite.h
  inletframework/XmlCharacterData.h
  seriallink/CommsState.h
  seriallink/LinkRegistryState.h
  autosampler/MethodLoad.h
  autosampler/RackGeometry.h
  autosampler/RackState.h
  autosampler/SamplerCommand.h
  host/AcknowledgedSend.h
  host/CommandTracker.h
  host/OpenFailureHint.h
  host/TextFormat.h)

# The folders whose headers the two lists classify.
set(TREVORA_HEADER_FOLDERS
  platform/mfc platform/hostsupport platform/fileaccess platform/serialport platform/methodrecord
  inletframework seriallink autosampler host)

foreach(header IN LISTS TREVORA_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${TREVORA_INSTALL_INCLUDEDIR}/${folder}
    COMPONENT Development)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/trevora/trevora.h DESTINATION ${TREVORA_INSTALL_INCLUDEDIR}
  COMPONENT Development)

# The lists as the install test reads them: one "public|internal|folder <path>" a line.
set(manifest "")
foreach(header IN LISTS TREVORA_PUBLIC_HEADERS)
  string(APPEND manifest "public ${header}\n")
endforeach()
foreach(header IN LISTS TREVORA_INTERNAL_HEADERS)
  string(APPEND manifest "internal ${header}\n")
endforeach()
foreach(folder IN LISTS TREVORA_HEADER_FOLDERS)
  string(APPEND manifest "folder ${folder}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/trevora-headers.txt "${manifest}")

# --- libraries ---

set(TREVORA_EXPORTED_LIBRARIES trevora trevora_host trevora_mfc trevora_hostsupport trevora_fileaccess
  trevora_serialport trevora_methodrecord)

# Hosts see the platform libraries as trevora::mfc, ..., as the build tree's aliases name them.
set_target_properties(trevora PROPERTIES EXPORT_NAME trevora)
set_target_properties(trevora_host PROPERTIES EXPORT_NAME host)
set_target_properties(trevora_mfc PROPERTIES EXPORT_NAME mfc)
set_target_properties(trevora_hostsupport PROPERTIES EXPORT_NAME hostsupport)
set_target_properties(trevora_fileaccess PROPERTIES EXPORT_NAME fileaccess)
set_target_properties(trevora_serialport PROPERTIES EXPORT_NAME serialport)
set_target_properties(trevora_methodrecord PROPERTIES EXPORT_NAME methodrecord)

# The interface is C++20: a host's target is compiled as C++20 at least, whatever its own default.
foreach(library IN LISTS TREVORA_EXPORTED_LIBRARIES)
  target_compile_features(${library} PUBLIC cxx_std_20)
endforeach()

# Installed binaries find the installed libraries wherever the prefix is moved: a library finds
# its siblings beside it, a program looks from bin/ into lib/.
file(RELATIVE_PATH TREVORA_BIN_TO_LIB
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set_target_properties(${TREVORA_EXPORTED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
foreach(program trevora_cli trevora-sim trevora_sila)
  if(TARGET ${program})
    get_target_property(rpath ${program} INSTALL_RPATH)
    if(NOT rpath)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${TREVORA_BIN_TO_LIB}")
    endif()
  endif()
endforeach()

install(TARGETS ${TREVORA_EXPORTED_LIBRARIES}
  EXPORT trevoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# --- programs ---

# The trevora program (cli/) installs itself. trevora-sim is installed here.
if(TARGET trevora-sim)
  install(TARGETS trevora-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# --- the CMake package ---

install(EXPORT trevoraTargets
  NAMESPACE trevora::
  FILE trevoraTargets.cmake
  DESTINATION ${TREVORA_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/trevoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/trevoraConfig.cmake
  INSTALL_DESTINATION ${TREVORA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/trevoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/trevoraConfig.cmake ${PROJECT_BINARY_DIR}/trevoraConfigVersion.cmake
  DESTINATION ${TREVORA_INSTALL_CMAKEDIR} COMPONENT Development)

# --- pkg-config ---

# Relative to the .pc file's own place, so that a moved prefix still works.
file(RELATIVE_PATH TREVORA_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TREVORA_PC_TO_PREFIX "${TREVORA_PC_TO_PREFIX}")
set(TREVORA_PC_LIBS -ltrevora_host -ltrevora -ltrevora_methodrecord -ltrevora_serialport -ltrevora_fileaccess -ltrevora_hostsupport -ltrevora_mfc
  ${CMAKE_THREAD_LIBS_INIT})
string(JOIN " " TREVORA_PC_LIBS ${TREVORA_PC_LIBS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/trevora.pc.in ${PROJECT_BINARY_DIR}/trevora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/trevora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# --- manual pages, shell completion, documentation and examples ---

include(${CMAKE_CURRENT_LIST_DIR}/TrevoraDocs.cmake)
