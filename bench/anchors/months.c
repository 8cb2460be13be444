/* Import-time anchor: the month module's own result written as a plain C
 * module, nothing more: collections and enum imported, Months made through
 * IntEnum's functional form from an OrderedDict of the twelve pairs, its
 * __module__ set, the twelve globals. What the native module does besides
 * (the package-relative import attempts, its fallback metaclass and base, the
 * traceback support) is the difference to it. */
#include <Python.h>

static const char *const month_names[12] = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

static int months_exec(PyObject *module) {
  int rc = -1;
  PyObject *collections = NULL, *ordered_dict = NULL, *enum_module = NULL, *int_enum = NULL;
  PyObject *pairs = NULL, *months = NULL, *name = NULL;
  int i;
  if (!(collections = PyImport_ImportModule("collections"))) goto done;
  if (!(ordered_dict = PyObject_GetAttrString(collections, "OrderedDict"))) goto done;
  if (!(enum_module = PyImport_ImportModule("enum"))) goto done;
  if (!(int_enum = PyObject_GetAttrString(enum_module, "IntEnum"))) goto done;
  if (!(pairs = PyObject_CallObject(ordered_dict, NULL))) goto done;
  for (i = 0; i < 12; i++) {
    PyObject *key = PyUnicode_FromString(month_names[i]);
    PyObject *value = PyLong_FromLong(i + 1);
    int set = key && value ? PyObject_SetItem(pairs, key, value) : -1;
    Py_XDECREF(value);
    Py_XDECREF(key);
    if (set < 0) goto done;
  }
  if (!(months = PyObject_CallFunction(int_enum, "sO", "Months", pairs))) goto done;
  if (!(name = PyModule_GetNameObject(module))) goto done;
  if (PyObject_SetAttrString(months, "__module__", name) < 0) goto done;
  if (PyObject_SetAttrString(module, "Months", months) < 0) goto done;
  for (i = 0; i < 12; i++) {
    PyObject *member = PyObject_GetAttrString(months, month_names[i]);
    int set = member ? PyObject_SetAttrString(module, month_names[i], member) : -1;
    Py_XDECREF(member);
    if (set < 0) goto done;
  }
  rc = 0;
done:
  Py_XDECREF(name);
  Py_XDECREF(months);
  Py_XDECREF(pairs);
  Py_XDECREF(int_enum);
  Py_XDECREF(enum_module);
  Py_XDECREF(ordered_dict);
  Py_XDECREF(collections);
  return rc;
}

static PyModuleDef_Slot months_slots[] = {{Py_mod_exec, (void *)months_exec}, {0, NULL}};

static PyModuleDef months_def = {PyModuleDef_HEAD_INIT, "Months", NULL, 0, NULL,
                                 months_slots, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_Months(void) { return PyModuleDef_Init(&months_def); }
