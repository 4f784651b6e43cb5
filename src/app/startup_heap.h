#pragma once
#include <cstddef>

namespace nv::app {

// Start-up builds a few megabytes of trees (the stored settings above all). Touched page by page,
// each page costs a fault, and on a virtual machine a fault costs many times what mapping the
// same pages in one call does. So the heap is grown once by `bytes` and mapped in one call before
// start-up, kept while it runs, and what is left free goes back at its end.
void reserveStartupHeap(std::size_t bytes);
void releaseStartupHeap();

}  // namespace nv::app
