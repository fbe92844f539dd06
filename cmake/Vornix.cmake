# Helpers shared by every subsystem's CMakeLists.

# vornix_library(NAME DIRS dir... [DOS_DIRS dir...] [LIBS ...]): one static
# library per subsystem, built from every .cpp directly inside the given
# folders. DOS back ends (files named *_dos.cpp, and every file of DOS_DIRS)
# go into a library of their own, NAME_dos, which no staged tool links; the
# interface target vornix_dos gathers them all.
function(vornix_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DOS_DIRS;LIBS" ${ARGN})
  set(sources)
  set(dos_sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    foreach(source IN LISTS found)
      if(source MATCHES "_dos\\.cpp$")
        list(APPEND dos_sources ${source})
      else()
        list(APPEND sources ${source})
      endif()
    endforeach()
  endforeach()
  foreach(dir IN LISTS ARG_DOS_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND dos_sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    # A subsystem whose folders hold no sources yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
  target_link_libraries(vornix_all INTERFACE ${name})
  if(dos_sources)
    add_library(${name}_dos STATIC ${dos_sources})
    target_link_libraries(${name}_dos PUBLIC ${name})
    if(NOT name STREQUAL "vornix_core")
      target_link_libraries(${name}_dos PUBLIC vornix_core_dos)
    endif()
    target_link_libraries(vornix_dos INTERFACE ${name}_dos)
  endif()
endfunction()

# vornix_tool(NAME SOURCE LIBS...): a staged program in stage/bin.
function(vornix_tool name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORNIX_STAGE_BIN})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# vornix_unit_tests(NAME DIR LIBS...): one GoogleTest program from every
# *_test.cpp in a tests folder.
function(vornix_unit_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} vornix_test_support vornix_usb_sim vornix_dos vornix_dos_sim GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;VORNIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VORNIX_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
