# The rack geometry and the rack state: module-internal, linked into the module and reachable
# by the tests through this object library. Included from autosampler/CMakeLists.txt.
add_library(trevora_autosampler_racks OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/RackGeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/RackLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RackState.cpp)
trevora_warnings(trevora_autosampler_racks)
target_include_directories(trevora_autosampler_racks PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(trevora_autosampler_racks PUBLIC trevora_methodrecord)
