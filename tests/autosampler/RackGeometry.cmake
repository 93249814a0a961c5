# The rack geometry's tests. Included from tests/autosampler/CMakeLists.txt.
trevora_test(NAME autosampler_rack_geometry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/RackGeometryTest.cpp
  LIBS trevora_autosampler_racks LABELS unit)
