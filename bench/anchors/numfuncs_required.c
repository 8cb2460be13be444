/* Import-time floor: everything the numeric module's import must do that a
 * user or the interpreter can see, written as a plain C module with as few
 * interpreter symbols as it takes, and nothing else. Beside the capsule
 * anchor's two capsules in __pyx_capi__: a create slot (the interpreter
 * recorded, the module made from the spec's name, its loader, origin, parent
 * and search locations copied), the version check, the shared empty tuple and
 * bytes, builtins and ext_runtime taken, __builtins__ set, the four names of
 * the module's string table interned and hashed, __name__ set to "__main__"
 * when the main-program flag says so, the module-table entry, and __test__.
 * It records no failure position, adds no traceback entry, binds no call of a
 * failure path and guards against nothing hostile: what the native module
 * costs beyond this is the frame's own price. */
#include <Python.h>

#include "anchor_common.h"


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

static const char *const strings[] = {"cline_in_traceback", "__main__", "__name__", "__test__"};
static PyObject *string_objects[4];
static PyObject *empty_tuple, *empty_bytes, *builtins_module, *runtime_module;
static PyInterpreterState *interpreter;
static int is_main_flag = 0;

static PyObject *numfuncs_create(PyObject *spec, PyModuleDef *def) {
  PyInterpreterState *current = PyThreadState_Get()->interp;
  (void)def;
  if (!interpreter) {
    interpreter = current;
  } else if (interpreter != current) {
    PyErr_SetString(PyExc_ImportError, "one interpreter per process");
    return NULL;
  }
  return module_from_spec_attrs(spec);
}

static int version_check(void) {
  int major, minor;
  runtime_version(&major, &minor);
  if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
  return PyErr_WarnFormat(NULL, 1, "compiletime version %d.%d does not match runtime version %d.%d",
                          PY_MAJOR_VERSION, PY_MINOR_VERSION, major, minor);
}

static int numfuncs_exec(PyObject *module) {
  PyObject *dict = PyModule_GetDict(module), *modules, *table;
  size_t i;
  if (version_check() < 0) return -1;
  if (!empty_tuple && !(empty_tuple = PyTuple_New(0))) return -1;
  if (!empty_bytes && !(empty_bytes = PyBytes_FromStringAndSize("", 0))) return -1;
  if (!(builtins_module = PyImport_AddModule("builtins"))) return -1;
  if (!(runtime_module = PyImport_AddModule("ext_runtime"))) return -1;
  if (PyDict_SetItemString(dict, "__builtins__", builtins_module) < 0) return -1;
  for (i = 0; i < 4; i++) {
    PyObject *s = PyUnicode_InternFromString(strings[i]);
    if (!s || PyObject_Hash(s) == -1) return -1;
    Py_XSETREF(string_objects[i], s);
  }
  if (is_main_flag && PyDict_SetItem(dict, string_objects[2], string_objects[1]) < 0) return -1;
  modules = PyImport_GetModuleDict();
  if (!PyDict_GetItemString(modules, "velmor.kestin.Math.numfuncs") &&
      PyDict_SetItemString(modules, "velmor.kestin.Math.numfuncs", module) < 0)
    return -1;
  /* An export table already there (a module of the same library's) is added to. */
  table = PyDict_GetItemString(dict, "__pyx_capi__");
  if (table)
    Py_INCREF(table);
  else if (!(table = PyDict_New()))
    return -1;
  for (i = 0; i < sizeof(exports) / sizeof(exports[0]); i++) {
    PyObject *capsule = PyCapsule_New(exports[i].function, exports[i].signature, NULL);
    int set = capsule ? PyDict_SetItemString(table, exports[i].name, capsule) : -1;
    Py_XDECREF(capsule);
    if (set < 0) {
      Py_DECREF(table);
      return -1;
    }
  }
  if (PyDict_SetItemString(dict, "__pyx_capi__", table) < 0) {
    Py_DECREF(table);
    return -1;
  }
  Py_DECREF(table);
  table = PyDict_New();
  if (!table) return -1;
  i = PyDict_SetItem(dict, string_objects[3], table) < 0;
  Py_DECREF(table);
  return i ? -1 : 0;
}

static PyModuleDef_Slot numfuncs_slots[] = {
    {Py_mod_create, (void *)numfuncs_create}, {Py_mod_exec, (void *)numfuncs_exec}, {0, NULL}};

static PyModuleDef numfuncs_def = {PyModuleDef_HEAD_INIT, "numfuncs", NULL, 0, NULL,
                                   numfuncs_slots, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_numfuncs(void) { return PyModuleDef_Init(&numfuncs_def); }
