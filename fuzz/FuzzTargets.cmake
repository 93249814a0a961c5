# The fuzz targets: each a name (its corpus is fuzz/corpus/<name>/), the function that takes one
# input and the source that holds it, what it links, and any source it compiles in. Included by
# fuzz/ (libFuzzer programs, clang) and tests/fuzz/ (the corpora replayed as tests, any compiler).
set(TREVORA_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TREVORA_FUZZ_TARGETS method_file registry_file line_reader sampler_command telnet_stream simulator_client
    sample_list server_name)
set(TREVORA_FUZZ_FUNCTION_method_file FuzzMethodFile)
set(TREVORA_FUZZ_FUNCTION_registry_file FuzzRegistryFile)
set(TREVORA_FUZZ_FUNCTION_line_reader FuzzLineReader)
set(TREVORA_FUZZ_FUNCTION_sampler_command FuzzSamplerCommand)
set(TREVORA_FUZZ_FUNCTION_telnet_stream FuzzTelnetStream)
set(TREVORA_FUZZ_FUNCTION_simulator_client FuzzSimulatorClient)
set(TREVORA_FUZZ_FUNCTION_sample_list FuzzSampleList)
set(TREVORA_FUZZ_FUNCTION_server_name FuzzServerName)
set(TREVORA_FUZZ_LIBS_method_file trevora_methodrecord)
set(TREVORA_FUZZ_LIBS_registry_file trevora_serialport)
set(TREVORA_FUZZ_LIBS_line_reader trevora_serialport Threads::Threads)
set(TREVORA_FUZZ_LIBS_sampler_command trevora_simulator)
set(TREVORA_FUZZ_LIBS_telnet_stream trevora_serialport Threads::Threads)
set(TREVORA_FUZZ_LIBS_simulator_client trevora_simulator)
set(TREVORA_FUZZ_LIBS_sample_list trevora_host_internal)
set(TREVORA_FUZZ_LIBS_server_name trevora_fileaccess)
# Sources of the code under test that its library keeps to itself (hidden symbols), compiled in.
set(TREVORA_FUZZ_EXTRA_telnet_stream ${CMAKE_CURRENT_LIST_DIR}/../platform/serialport/TelnetCodec.cpp)
# trevora-sila's own code, without the gRPC it is built with (which this machine may not have).
set(TREVORA_FUZZ_EXTRA_server_name ${CMAKE_CURRENT_LIST_DIR}/../sila/CServerIdentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../sila/ConfigFolder.cpp)

set(TREVORA_FUZZ_SOURCES)
set(TREVORA_FUZZ_ALL_LIBS)
foreach(name ${TREVORA_FUZZ_TARGETS})
  list(APPEND TREVORA_FUZZ_SOURCES ${TREVORA_FUZZ_DIR}/${TREVORA_FUZZ_FUNCTION_${name}}.cpp ${TREVORA_FUZZ_EXTRA_${name}})
  list(APPEND TREVORA_FUZZ_ALL_LIBS ${TREVORA_FUZZ_LIBS_${name}})
endforeach()
list(REMOVE_DUPLICATES TREVORA_FUZZ_ALL_LIBS)
