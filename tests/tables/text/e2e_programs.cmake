# Test programs of the text-table cases, built among the end-to-end programs
# (included from tests/e2e, so they land in ${BUILD}/tests/e2e).
add_executable(ttb_compile_probe ${CMAKE_SOURCE_DIR}/tests/e2e/ttb_compile_probe.cpp)
target_link_libraries(ttb_compile_probe PRIVATE vornix_tables vornix_core)
