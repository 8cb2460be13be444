// Entry point of the native test binaries: one embedded interpreter with
// the built package tree on sys.path.
#include <Python.h>
#include <gtest/gtest.h>

#include "embedded.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  start_embedded_interpreter();
  const int rc = RUN_ALL_TESTS();
  // No Py_Finalize: the modules' statics live until the process ends by design.
  return rc;
}
