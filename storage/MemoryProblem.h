// The one exception an allocation failure raises. It is caught by the user interface's event loop
// and at the entry of every worker, which then show the memory-problem message.
#pragma once

#include <new>

class MemoryProblem : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "memory problem"; }
};
