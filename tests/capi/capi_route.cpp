// The C API calls the behaviour tests make directly, as a module of the
// build folder: ctypes.pythonapi is CPython's alone, and an object's id is
// its address only there, so the tests reach these calls through here on
// every interpreter. Each function is the one call it names, with its
// failures raised as they come.
//
// A test helper only: never loaded by the modules.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>

#include <cstdint>

// The helper must load wherever the modules do: a cross build links against
// a newer C library than the oldest root it runs in (Debian 11's), and from
// glibc 2.34 the loader's calls carry a new default version. Bound to the
// first aarch64 version, which every glibc keeps.
#if defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver dlopen,dlopen@GLIBC_2.17");
__asm__(".symver dlsym,dlsym@GLIBC_2.17");
__asm__(".symver dlerror,dlerror@GLIBC_2.17");
#endif

namespace {

PyObject* address_of(const void* p) { return PyLong_FromVoidPtr(const_cast<void*>(p)); }

void* pointer_of(PyObject* address) {
  void* p = PyLong_AsVoidPtr(address);
  if (!p && !PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "null address");
  return p;
}

// code_new_empty(filename, name, firstlineno): PyCode_NewEmpty.
PyObject* code_new_empty(PyObject*, PyObject* args) {
  const char *filename, *name;
  int line;
  if (!PyArg_ParseTuple(args, "ssi", &filename, &name, &line)) return nullptr;
  return reinterpret_cast<PyObject*>(PyCode_NewEmpty(filename, name, line));
}

// call(func, args, kwargs): PyObject_Call, which passes non-str keys on.
PyObject* call(PyObject*, PyObject* args) {
  PyObject *func, *call_args, *kwargs;
  if (!PyArg_ParseTuple(args, "OO!O", &func, &PyTuple_Type, &call_args, &kwargs)) return nullptr;
  return PyObject_Call(func, call_args, kwargs == Py_None ? nullptr : kwargs);
}

// sequence_item(obj, i): PySequence_GetItem, through the sequence slot.
PyObject* sequence_item(PyObject*, PyObject* args) {
  PyObject* obj;
  Py_ssize_t i;
  if (!PyArg_ParseTuple(args, "On", &obj, &i)) return nullptr;
  return PySequence_GetItem(obj, i);
}

// capsule_name(capsule): the name as bytes, or None.
PyObject* capsule_name(PyObject*, PyObject* capsule) {
  const char* name = PyCapsule_GetName(capsule);
  if (!name) {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }
  return PyBytes_FromString(name);
}

// capsule_pointer(capsule, name): the pointer as an int; name None or bytes.
PyObject* capsule_pointer(PyObject*, PyObject* args) {
  PyObject *capsule, *name_arg;
  if (!PyArg_ParseTuple(args, "OO", &capsule, &name_arg)) return nullptr;
  const char* name = name_arg == Py_None ? nullptr : PyBytes_AsString(name_arg);
  if (!name && name_arg != Py_None) return nullptr;
  void* p = PyCapsule_GetPointer(capsule, name);
  return p ? address_of(p) : nullptr;
}

// init_def(library, export): the module definition that the library's
// init export returns, as an address; the library stays loaded.
PyObject* init_def(PyObject*, PyObject* args) {
  const char *library, *symbol;
  if (!PyArg_ParseTuple(args, "ss", &library, &symbol)) return nullptr;
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* init = handle ? dlsym(handle, symbol) : nullptr;
  if (!init) {
    PyErr_SetString(PyExc_OSError, dlerror());
    return nullptr;
  }
  PyObject* def = reinterpret_cast<PyObject* (*)()>(init)();
  if (!def) return nullptr;
  return address_of(def);
}

// exec_def(module, def): PyModule_ExecDef, its status as an int.
PyObject* exec_def(PyObject*, PyObject* args) {
  PyObject *module, *def;
  if (!PyArg_ParseTuple(args, "OO", &module, &def)) return nullptr;
  auto* moddef = static_cast<PyModuleDef*>(pointer_of(def));
  if (!moddef) return nullptr;
  int status = PyModule_ExecDef(module, moddef);
  if (status < 0 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(status);
}

// from_def_and_spec(def, spec, api_version): PyModule_FromDefAndSpec2.
PyObject* from_def_and_spec(PyObject*, PyObject* args) {
  PyObject *def, *spec;
  int api_version;
  if (!PyArg_ParseTuple(args, "OOi", &def, &spec, &api_version)) return nullptr;
  auto* moddef = static_cast<PyModuleDef*>(pointer_of(def));
  if (!moddef) return nullptr;
  return PyModule_FromDefAndSpec2(moddef, spec, api_version);
}

// init_slot(type, obj, args): the type's tp_init called on obj directly, so
// obj need not be an instance; its status as an int.
PyObject* init_slot(PyObject*, PyObject* args) {
  PyObject *type, *obj, *init_args;
  if (!PyArg_ParseTuple(args, "O!OO!", &PyType_Type, &type, &obj, &PyTuple_Type, &init_args))
    return nullptr;
  int status = reinterpret_cast<PyTypeObject*>(type)->tp_init(obj, init_args, nullptr);
  if (status < 0 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(status);
}

// type_name(obj): tp_name of obj's type, as a consumer reads it.
PyObject* type_name(PyObject*, PyObject* obj) { return PyUnicode_FromString(Py_TYPE(obj)->tp_name); }

// type_flags(type): the type's tp_flags, which __flags__ need not show.
PyObject* type_flags(PyObject*, PyObject* type) {
  if (!PyType_Check(type)) {
    PyErr_SetString(PyExc_TypeError, "a type is needed");
    return nullptr;
  }
  return PyLong_FromUnsignedLong(PyType_GetFlags(reinterpret_cast<PyTypeObject*>(type)));
}

// keywords(*args, **kwargs): the keyword dict as the callee gets it.
PyObject* keywords(PyObject*, PyObject*, PyObject* kwargs) {
  if (!kwargs) return PyDict_New();
  Py_INCREF(kwargs);
  return kwargs;
}

// int_slot(obj): the nb_int slot of obj's type called directly, whatever it returns.
PyObject* int_slot(PyObject*, PyObject* obj) {
  PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
  if (!nb || !nb->nb_int) {
    PyErr_SetString(PyExc_TypeError, "no nb_int slot");
    return nullptr;
  }
  return nb->nb_int(obj);
}

// type_basicsize(type): the type's tp_basicsize.
PyObject* type_basicsize(PyObject*, PyObject* type) {
  if (!PyType_Check(type)) {
    PyErr_SetString(PyExc_TypeError, "a type is needed");
    return nullptr;
  }
  return PyLong_FromSsize_t(reinterpret_cast<PyTypeObject*>(type)->tp_basicsize);
}

// aside(func): func() with its error, if any, set aside and put back, as a
// traceback entry does; returns what func returned.
PyObject* aside(PyObject*, PyObject* func) {
  PyObject* result = PyObject_CallObject(func, nullptr);
  if (!result) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_Restore(type, value, tb);
  }
  return result;
}

PyMethodDef methods[] = {
    {"code_new_empty", code_new_empty, METH_VARARGS, nullptr},
    {"call", call, METH_VARARGS, nullptr},
    {"sequence_item", sequence_item, METH_VARARGS, nullptr},
    {"capsule_name", capsule_name, METH_O, nullptr},
    {"capsule_pointer", capsule_pointer, METH_VARARGS, nullptr},
    {"init_def", init_def, METH_VARARGS, nullptr},
    {"exec_def", exec_def, METH_VARARGS, nullptr},
    {"from_def_and_spec", from_def_and_spec, METH_VARARGS, nullptr},
    {"init_slot", init_slot, METH_VARARGS, nullptr},
    {"type_name", type_name, METH_O, nullptr},
    {"type_flags", type_flags, METH_O, nullptr},
    {"int_slot", int_slot, METH_O, nullptr},
    {"aside", aside, METH_O, nullptr},
    {"type_basicsize", type_basicsize, METH_O, nullptr},
    {"keywords", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(keywords)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "_velmor_capi", nullptr, -1, methods};

}  // namespace

// Exported by hand: before 3.9 PyMODINIT_FUNC leaves the visibility to the
// build, which hides everything.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__velmor_capi() {
  return PyModule_Create(&module);
}
