// The embedded interpreter of native test and benchmark programs, with the
// built package tree first on sys.path. VELMOR_PYTHON_HOME and VELMOR_PKG come
// from the build.
#pragma once
#include <Python.h>

inline void start_embedded_interpreter() {
  Py_SetPythonHome(Py_DecodeLocale(VELMOR_PYTHON_HOME, nullptr));
  Py_Initialize();
  PyObject* path = PySys_GetObject("path");
  PyObject* pkg = PyUnicode_FromString(VELMOR_PKG);
  PyList_Insert(path, 0, pkg);
  Py_DECREF(pkg);
}
