#pragma once
// Running a piece of a test in a child process whose address space ends a
// little above what it already holds, so that allocations fail there.
#include <cstddef>
#include <functional>

// The child's standard error goes to /dev/null; its exit status is what
// body gives (3 when the limit could not be set). The result is the wait
// status of the child.
int runUnderAddressLimit(std::size_t headroom, const std::function<int()> &body);
