# Build rules shared by every target of the project.

# Warnings are errors in the project's own code; third-party headers come in as system headers.
function(trevora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Wformat=2 -Werror)
endfunction()

# A unit test executable: one GoogleTest binary, its cases discovered into ctest with a label.
#   trevora_test(NAME name SOURCES ... LIBS ... [LABELS unit|integration|slow ...])
function(trevora_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  trevora_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    TREVORA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    TREVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
