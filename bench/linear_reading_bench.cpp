// Reading outside input over array sizes: a settings store, an array of the machine description
// and an input script, from 1,000 elements to the largest the readers' bounds let through. Prints
// the CPU time of one element at each size and its ratio to the time at 1,000: flat when reading
// takes time in proportion to the input.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "support/array_reading.h"

using namespace nv::test::arrays;

int main() {
  char dir[] = "/tmp/nv-arrays-XXXXXX";
  if (!::mkdtemp(dir)) {
    std::perror("linear_reading_bench: mkdtemp");
    return 2;
  }
  ::setenv("NIMBREVAXON_HOME", dir, 1);  // the machine description is read from a home of its own
  int status = 0;
  for (const Case& c : kCases) {
    std::size_t largest = largestWithinBounds(c);
    std::printf("%s\n%12s %16s %12s %8s\n", c.name, "elements", "per element", "whole read", "ratio");
    double smallest = 0;
    for (std::size_t n : sizesUpTo(largest)) {
      Bytes bytes = c.make(n);
      double perElement = secondsPerElement(c, bytes, n, std::min<std::size_t>(largest, 200'000));
      if (perElement < 0) {
        std::printf("%12zu  not every element was read\n", n);
        status = 1;
        break;
      }
      if (smallest == 0) smallest = perElement;
      std::printf("%12zu %13.1f ns %9.1f ms %8.2f\n", n, perElement * 1e9, perElement * static_cast<double>(n) * 1e3,
                  perElement / smallest);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
