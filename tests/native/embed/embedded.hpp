// The embedded interpreter of native test and benchmark programs, of the
// line they were built for, with the built package tree first on sys.path.
// VELMOR_PYTHON_HOME and VELMOR_PKG come from the build.
#pragma once
#include <Python.h>

inline void start_embedded_interpreter() {
#if PY_VERSION_HEX >= 0x030B0000
  // Setting the home before start-up is deprecated from 3.11: the
  // configuration carries it.
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  PyStatus status = PyConfig_SetBytesString(&config, &config.home, VELMOR_PYTHON_HOME);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Py_ExitStatusException(status);
#else
  Py_SetPythonHome(Py_DecodeLocale(VELMOR_PYTHON_HOME, nullptr));
  Py_Initialize();
#endif
  PyObject* path = PySys_GetObject("path");
  PyObject* pkg = PyUnicode_FromString(VELMOR_PKG);
  PyList_Insert(path, 0, pkg);
  Py_DECREF(pkg);
}
