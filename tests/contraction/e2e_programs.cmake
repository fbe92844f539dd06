# Test programs of the contraction cases, built among the end-to-end programs
# (included from tests/e2e, so they land in ${BUILD}/tests/e2e).
add_executable(ctb_contract_probe ${CMAKE_SOURCE_DIR}/tests/e2e/ctb_contract_probe.cpp)
target_link_libraries(ctb_contract_probe PRIVATE vornix_contraction vornix_tables vornix_core)
