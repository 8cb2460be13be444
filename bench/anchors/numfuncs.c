/* Import-time anchor: the numeric module's job written as a plain C module,
 * nothing more: the two functions published as capsules, named by their
 * signatures, in the module's __pyx_capi__. What the native module does
 * besides (the version check, the shared empties, builtins and ext_runtime,
 * the string table, the module-table entry, __test__, the traceback support)
 * is the difference to it. */
#include <Python.h>

static double sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

static double consecutive_int_sum(double s, double e) { return (s + e) * ((e - s) + 1.0) * 0.5; }

static const struct {
  const char *name;
  void *function;
  const char *signature;
} exports[] = {
    {"sign", (void *)sign, "double (double)"},
    {"consecutive_int_sum", (void *)consecutive_int_sum, "double (double, double)"},
};

static int numfuncs_exec(PyObject *module) {
  PyObject *table = PyDict_New();
  size_t i;
  if (!table) return -1;
  for (i = 0; i < sizeof(exports) / sizeof(exports[0]); i++) {
    PyObject *capsule = PyCapsule_New(exports[i].function, exports[i].signature, NULL);
    int set = capsule ? PyDict_SetItemString(table, exports[i].name, capsule) : -1;
    Py_XDECREF(capsule);
    if (set < 0) {
      Py_DECREF(table);
      return -1;
    }
  }
  if (PyModule_AddObject(module, "__pyx_capi__", table) < 0) {
    Py_DECREF(table);
    return -1;
  }
  return 0;
}

static PyModuleDef_Slot numfuncs_slots[] = {{Py_mod_exec, (void *)numfuncs_exec}, {0, NULL}};

static PyModuleDef numfuncs_def = {PyModuleDef_HEAD_INIT, "numfuncs", NULL, 0, NULL,
                                   numfuncs_slots, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_numfuncs(void) { return PyModuleDef_Init(&numfuncs_def); }
