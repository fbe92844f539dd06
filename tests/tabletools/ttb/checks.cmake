# The text-table tests check the XCompose output with libxkbcommon's compose
# parser when its development files are installed (Debian libxkbcommon-dev).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND TARGET tabletools_ttb_tests)
  pkg_check_modules(XKBCOMMON QUIET IMPORTED_TARGET xkbcommon)
  if(XKBCOMMON_FOUND)
    target_link_libraries(tabletools_ttb_tests PRIVATE PkgConfig::XKBCOMMON)
    target_compile_definitions(tabletools_ttb_tests PRIVATE VORNIX_HAVE_XKBCOMMON)
  endif()
endif()
