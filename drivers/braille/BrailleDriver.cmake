# vornix_braille_driver(CODE SOURCES ... [DEFINITIONS ...] [UNSTAGED DIRECTORY]):
# the loadable module libvornixb<code>.so of one braille driver. Only the
# names the source exports leave it (hidden visibility); what it uses of the
# core and the driver services is resolved from the program that loads it,
# so it is linked with undefined symbols allowed. It is staged into
# lib/vornix and installed, unless UNSTAGED names the folder it goes to
# instead (test drivers).
function(vornix_braille_driver code)
  cmake_parse_arguments(ARG "" "UNSTAGED" "SOURCES;DEFINITIONS" ${ARGN})
  set(target vornixb${code})

  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE VORNIX_DRIVER_CODE=${code} ${ARG_DEFINITIONS})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib" OUTPUT_NAME vornixb${code} SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  if(ARG_UNSTAGED)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_UNSTAGED})
  else()
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VORNIX_STAGE_DRIVERS})
    install(TARGETS ${target} LIBRARY DESTINATION lib/vornix)
    # The load check of the tests expects each staged driver.
    set_property(GLOBAL APPEND PROPERTY VORNIX_STAGED_BRAILLE_DRIVERS ${code})
  endif()

  # The end-to-end runner needs every module built before it runs.
  set_property(GLOBAL APPEND PROPERTY VORNIX_BRAILLE_MODULES ${target})
endfunction()
