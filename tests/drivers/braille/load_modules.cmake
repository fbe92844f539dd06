# Loads driver modules into vornix-ktb with every symbol resolved at once
# (LD_BIND_NOW makes the loader's lazy mode immediate), so that a symbol that
# neither the module nor the tool provides fails here rather than when a
# user first reaches it.
#   cmake -DTOOL=<vornix-ktb> -DDIRECTORY=<dir>   every libvornixb*.so in dir
#   cmake -DTOOL=<vornix-ktb> -DMODULES=<a;b>     the named modules
# With -DEXPECT=rejected every module must fail to load instead, which shows
# that the check can fail at all.
if(DIRECTORY)
  file(GLOB MODULES ${DIRECTORY}/libvornixb*.so)
endif()

set(checked 0)
foreach(module IN LISTS MODULES)
  get_filename_component(folder ${module} DIRECTORY)
  get_filename_component(name ${module} NAME)
  string(REGEX REPLACE "^libvornixb(.*)[.]so$" "\\1" code ${name})

  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_BIND_NOW=1 ${TOOL} -D ${folder} -T ${folder} brl-${code}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(errors MATCHES "cannot load braille driver|cannot find braille driver symbol")
    if(NOT EXPECT STREQUAL "rejected")
      message(SEND_ERROR "${name} does not load:\n${errors}")
    endif()
  elseif(EXPECT STREQUAL "rejected")
    message(SEND_ERROR "${name} loads although it should not:\n${errors}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()

if(EXPECT STREQUAL "rejected" AND checked EQUAL 0)
  message(SEND_ERROR "no module to check")
endif()
message(STATUS "modules checked: ${checked}")
