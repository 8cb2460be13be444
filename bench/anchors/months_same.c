/* Import-time anchor: the month module's required work written as a plain C
 * module with as few interpreter symbols as that work takes. The version check,
 * the shared function type fetched from (or registered in) its registry
 * module, the runtime-support module, the metaclass readied with its pickling
 * methods, the base built through it with its three functions and their code
 * objects, collections and enum each tried inside the package first, the
 * reconstruction function as a global, Months through IntEnum's functional
 * form and the twelve globals. The methods work, plainly: no argument-binding
 * messages, no traceback entries, no failure positions. The checks and
 * fallbacks of the native module that only a hostile or broken environment
 * reaches are left out (see docs/performance.md). */
#include <Python.h>

#include <stddef.h>

#include "anchor_common.h"

/* Written into each tuple meta_reduce returns and compared again in unpickle. Changing it makes
   data pickled under the former value fail with "Incompatible checksums". */
#define ANCHOR_CHECKSUM 0xd41d8cd

static const char *const month_names[12] = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

/* Filled in by months_exec and read by the helpers below, which don't test them for NULL, so the
   order of steps there matters. enum_base holds two things in turn: first the class from
   make_enum_base, then IntEnum. */
static PyObject *module_dict, *ordered_dict, *enum_base, *checksum_int;
static PyObject *str_members, *str_module, *str_months;
static PyTypeObject *function_type;

/* ---- the shared function type ------------------------------------------ */

typedef struct {
  /* ml points at a static PyMethodDef and isn't counted. The object fields are owned references;
     defaults and dict may be NULL, and so may the three strings while a failed new_function is
     being undone. */
  PyObject_HEAD
  PyMethodDef *ml;
  PyObject *name, *qualname, *module, *globals, *code, *defaults, *dict;
} anchor_function;

/* Picks the C signature from ml_flags. A METH_O function gets its one argument in both parameters,
   which is why base_repr and base_str ignore the first. Any other is called with a NULL self and
   the raw tuple and keywords, so base_new has to check its own arguments. */
static PyObject *function_call(PyObject *op, PyObject *args, PyObject *kwds) {
  PyMethodDef *ml = ((anchor_function *)op)->ml;
  if (ml->ml_flags & METH_O) {
    PyObject *arg = PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : NULL;
    /* Any non-NULL kwds is refused here, even an empty dict. */
    if (!arg || kwds) {
      PyErr_Format(PyExc_TypeError, "%s() takes exactly one argument", ml->ml_name);
      return NULL;
    }
    return ml->ml_meth(arg, arg);
  }
  return ((PyCFunctionWithKeywords)(void (*)(void))ml->ml_meth)(NULL, args, kwds);
}

/* Reports every owned reference, since a function can sit in a cycle: its globals are the module
   dict, and the class dict that holds it may lead back to it. Py_VISIT skips NULL fields. A new
   object field must be added here and in function_dealloc. */
static int function_traverse(PyObject *op, visitproc visit, void *arg) {
  anchor_function *f = (anchor_function *)op;
  Py_VISIT(f->name);
  Py_VISIT(f->qualname);
  Py_VISIT(f->module);
  Py_VISIT(f->globals);
  Py_VISIT(f->code);
  Py_VISIT(f->defaults);
  Py_VISIT(f->dict);
  return 0;
}

static void function_dealloc(PyObject *op) {
  anchor_function *f = (anchor_function *)op;
  /* Untracking comes first so that a collection set off by one of the releases below can't
     traverse a half-released object. */
  PyObject_GC_UnTrack(op);
  Py_XDECREF(f->name);
  Py_XDECREF(f->qualname);
  Py_XDECREF(f->module);
  Py_XDECREF(f->globals);
  Py_XDECREF(f->code);
  Py_XDECREF(f->defaults);
  Py_XDECREF(f->dict);
  PyObject_GC_Del(op);
}

static PyTypeObject function_type_def = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "anchor_function",
    .tp_basicsize = sizeof(anchor_function),
    .tp_dealloc = function_dealloc,
    .tp_call = function_call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_traverse = function_traverse,
    .tp_descr_get = function_descr_get,
    .tp_dictoffset = offsetof(anchor_function, dict),
};

/* Adopted from the registry module when another module registered it. */
static int fetch_function_type(void) {
  /* Creates an empty module in sys.modules if there is none yet. The reference is borrowed, as is
     the one from the dict lookup below, hence the Py_INCREF before the found type is kept. */
  PyObject *registry = PyImport_AddModule("_anchor_shared_1");
  PyObject *found;
  if (!registry) return -1;
  found = PyDict_GetItemString(PyModule_GetDict(registry), function_type_def.tp_name);
  if (found) {
    /* Objects are allocated through the adopted type but filled in through this file's struct, so
       a different instance size would put the writes in the wrong place or past the end. */
    if (!PyType_Check(found) || ((PyTypeObject *)found)->tp_basicsize != sizeof(anchor_function)) {
      PyErr_Format(PyExc_TypeError, "Shared type %s is not usable", function_type_def.tp_name);
      return -1;
    }
    Py_INCREF(found);
    function_type = (PyTypeObject *)found;
    return 0;
  }
  if (PyType_Ready(&function_type_def) < 0) return -1;
  /* Registered only after PyType_Ready, so a module that adopts the type gets one that is ready
     for use. */
  if (PyObject_SetAttrString(registry, function_type_def.tp_name, (PyObject *)&function_type_def) < 0)
    return -1;
  Py_INCREF(&function_type_def);
  function_type = &function_type_def;
  return 0;
}

/* The new object takes over the caller's reference to code, while module_dict gets a reference of
   its own. Needs function_type and module_dict to be set already. */
static PyObject *new_function(PyMethodDef *ml, const char *qualname, PyObject *code) {
  anchor_function *f = PyObject_GC_New(anchor_function, function_type);
  if (!f) return NULL;
  f->ml = ml;
  f->name = PyUnicode_InternFromString(ml->ml_name);
  f->qualname = PyUnicode_InternFromString(qualname);
  f->module = PyUnicode_InternFromString("EnumBase");
  Py_INCREF(module_dict);
  f->globals = module_dict;
  f->code = code;
  f->defaults = NULL;
  f->dict = NULL;
  /* PyObject_GC_New leaves the fields unset, so each is assigned before tracking lets the
     collector see them. The strings are checked once afterwards, because traverse and dealloc both
     accept NULL. */
  PyObject_GC_Track(f);
  if (!f->name || !f->qualname || !f->module) {
    Py_DECREF(f);
    return NULL;
  }
  return (PyObject *)f;
}

/* ---- the metaclass ------------------------------------------------------ */

static PyObject *members_of(PyObject *cls) { return PyObject_GetAttr(cls, str_members); }

/* Runs when a class is made through meta_type. Each class gets a fresh OrderedDict as __members__,
   so a subclass doesn't share its base's members. ordered_dict and str_members must be set before
   the first such class. */
static int meta_init(PyObject *cls, PyObject *args, PyObject *kwds) {
  PyObject *members;
  int rc;
  if (PyType_Type.tp_init(cls, args, kwds) < 0) return -1;
  if (!(members = PyObject_CallObject(ordered_dict, NULL))) return -1;
  rc = PyObject_SetAttr(cls, str_members, members);
  Py_DECREF(members);
  return rc;
}

/* Iterates over the member objects, not their names, in the order they were added. base_new relies
   on this to find a member by value. */
static PyObject *meta_iter(PyObject *cls) {
  PyObject *members = members_of(cls), *values = NULL, *listing = NULL, *it = NULL;
  if (members && (values = PyObject_GetAttrString(members, "values")) &&
      (listing = PyObject_CallObject(values, NULL)))
    it = PyObject_GetIter(listing);
  Py_XDECREF(listing);
  Py_XDECREF(values);
  Py_XDECREF(members);
  return it;
}

/* Looks up by member name, so cls["March"] reads __members__["March"]; a missing name raises the
   mapping's own KeyError. */
static PyObject *meta_getitem(PyObject *cls, PyObject *name) {
  PyObject *members = members_of(cls), *item;
  if (!members) return NULL;
  item = PyObject_GetItem(members, name);
  Py_DECREF(members);
  return item;
}

/* Gives (function, (type of self, checksum, None)). The function is looked up in the module dict
   at each call, so the global has to stay there under this name. */
static PyObject *meta_reduce(PyObject *self, PyObject *unused) {
  PyObject *f = PyDict_GetItemString(module_dict, "__pyx_unpickle___Pyx_EnumMeta");
  (void)unused;
  if (!f) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", "__pyx_unpickle___Pyx_EnumMeta");
    return NULL;
  }
  return Py_BuildValue("(O(OOO))", f, (PyObject *)Py_TYPE(self), checksum_int, Py_None);
}

static PyObject *meta_setstate(PyObject *self, PyObject *state) {
  (void)self;
  (void)state;
  Py_RETURN_NONE;
}

/* meta_type sets Py_TPFLAGS_HAVE_GC itself, so PyType_Ready doesn't inherit type's traverse and
   clear; these two pass the work on to them. */
static int meta_traverse(PyObject *o, visitproc visit, void *arg) {
  return PyType_Type.tp_traverse(o, visit, arg);
}

static int meta_clear(PyObject *o) { return PyType_Type.tp_clear(o); }

static PyMethodDef meta_methods[] = {
    {"__reduce__", (PyCFunction)meta_reduce, METH_NOARGS, NULL},
    {"__setstate__", meta_setstate, METH_O, NULL},
    {NULL, NULL, 0, NULL}};

static PyMappingMethods meta_as_mapping = {.mp_subscript = meta_getitem};

/* Instances are classes, hence the size of PyHeapTypeObject. tp_base is set in months_exec before
   PyType_Ready, and tp_new is inherited from type through it. */
static PyTypeObject meta_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "velmor.tradingday.Enums.Months.__Pyx_EnumMeta",
    .tp_basicsize = sizeof(PyHeapTypeObject),
    .tp_as_mapping = &meta_as_mapping,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_traverse = meta_traverse,
    .tp_clear = meta_clear,
    .tp_iter = meta_iter,
    .tp_methods = meta_methods,
    .tp_init = meta_init,
};

/* ---- the base's methods ------------------------------------------------- */

static PyObject *base_new(PyObject *unused, PyObject *args, PyObject *kwds) {
  PyObject *cls, *value, *name = Py_None, *it, *v, *res;
  (void)unused;
  if (kwds || PyTuple_GET_SIZE(args) < 2 || PyTuple_GET_SIZE(args) > 3) {
    PyErr_Format(PyExc_TypeError, "%s() takes 2 or 3 arguments", "__new__");
    return NULL;
  }
  cls = PyTuple_GET_ITEM(args, 0);
  value = PyTuple_GET_ITEM(args, 1);
  if (PyTuple_GET_SIZE(args) == 3) name = PyTuple_GET_ITEM(args, 2);
  if (!(it = PyObject_GetIter(cls))) return NULL;
  while ((v = PyIter_Next(it))) {
    /* The result is 1 for equal, 0 for different and -1 for a failed comparison. On a match, the
       reference from PyIter_Next passes straight to the caller. */
    int same = PyObject_RichCompareBool(v, value, Py_EQ);
    if (same) {
      Py_DECREF(it);
      if (same > 0) return v;
      Py_DECREF(v);
      return NULL;
    }
    Py_DECREF(v);
  }
  Py_DECREF(it);
  /* PyIter_Next returns NULL both at the end and on an error; without this test a failed iteration
     would look like an unknown value. */
  if (PyErr_Occurred()) return NULL;
  if (name == Py_None) {
    PyErr_Format(PyExc_ValueError, "Unknown enum value: '%S'", value);
    return NULL;
  }
  if (!(it = PyTuple_Pack(1, value))) return NULL;
  /* Calls int's own constructor, since calling cls would come back into this function. */
  res = PyLong_Type.tp_new((PyTypeObject *)cls, it, NULL);
  Py_DECREF(it);
  if (!res) return NULL;
  if (PyObject_SetAttrString(res, "name", name) < 0 || PyObject_SetAttr(cls, name, res) < 0 ||
      !(it = members_of(cls))) {
    Py_DECREF(res);
    return NULL;
  }
  if (PyObject_SetItem(it, name, res) < 0) Py_CLEAR(res);
  Py_DECREF(it);
  return res;
}

/* For member March with value 3 in a class Months this gives "<Months.March: 3>". The digits come
   from int's repr directly; the generic repr would call this function again. */
static PyObject *base_repr(PyObject *unused, PyObject *self) {
  PyObject *name = PyObject_GetAttrString(self, "name"), *value = NULL, *r = NULL;
  (void)unused;
  if (name && (value = PyLong_Type.tp_repr(self)))
    r = PyUnicode_FromFormat("<%s.%U: %U>", Py_TYPE(self)->tp_name, name, value);
  Py_XDECREF(value);
  Py_XDECREF(name);
  return r;
}

static PyObject *base_str(PyObject *unused, PyObject *self) {
  PyObject *name = PyObject_GetAttrString(self, "name"), *r;
  (void)unused;
  if (!name) return NULL;
  r = PyUnicode_FromFormat("%s.%U", Py_TYPE(self)->tp_name, name);
  Py_DECREF(name);
  return r;
}

static PyMethodDef base_new_def = {"__new__", (PyCFunction)(void (*)(void))base_new,
                                   METH_VARARGS | METH_KEYWORDS, NULL};
static PyMethodDef base_repr_def = {"__repr__", base_repr, METH_O, NULL};
static PyMethodDef base_str_def = {"__str__", base_str, METH_O, NULL};

/* __new__ must stay first: make_enum_base gives defaults to index 0 alone. line becomes the first
   line of the code object. */
static const struct {
  PyMethodDef *def;
  const char *qualname;
  int line;
} base_methods[] = {
    {&base_new_def, "__Pyx_EnumBase.__new__", 28},
    {&base_repr_def, "__Pyx_EnumBase.__repr__", 39},
    {&base_str_def, "__Pyx_EnumBase.__str__", 41},
};

static int set_text(PyObject *ns, const char *key, const char *text) {
  PyObject *value = PyUnicode_InternFromString(text);
  int rc = value ? PyDict_SetItemString(ns, key, value) : -1;
  Py_XDECREF(value);
  return rc;
}

static PyObject *make_enum_base(void) {
  PyObject *ns = PyDict_New(), *result = NULL;
  size_t i;
  if (!ns) return NULL;
  if (set_text(ns, "__module__", "EnumBase") < 0 || set_text(ns, "__qualname__", "__Pyx_EnumBase") < 0)
    goto done;
  for (i = 0; i < sizeof(base_methods) / sizeof(base_methods[0]); i++) {
    PyObject *code = (PyObject *)PyCode_NewEmpty("stringsource", base_methods[i].def->ml_name,
                                                 base_methods[i].line);
    PyObject *f = code ? new_function(base_methods[i].def, base_methods[i].qualname, code) : NULL;
    int set;
    if (!f) goto done;
    /* This (None,) only describes the default of the name argument; base_new doesn't read it and
       starts name at None itself. */
    if (i == 0 && !(((anchor_function *)f)->defaults = PyTuple_Pack(1, Py_None))) {
      Py_DECREF(f);
      goto done;
    }
    set = PyDict_SetItemString(ns, base_methods[i].def->ml_name, f);
    Py_DECREF(f);
    if (set < 0) goto done;
  }
  /* Calling the metaclass runs type's tp_new and then meta_init, so the class already has its
     empty __members__ when it comes back. */
  result = PyObject_CallFunction((PyObject *)&meta_type, "s(O)O", "__Pyx_EnumBase",
                                 (PyObject *)&PyLong_Type, ns);
done:
  Py_DECREF(ns);
  return result;
}

/* ---- the reconstruction function ---------------------------------------- */

static const char unpickle_name[] = "__pyx_unpickle___Pyx_EnumMeta";

static PyObject *unpickle(PyObject *unused, PyObject *args) {
  PyObject *meta_new, *made;
  (void)unused;
  if (PyTuple_GET_SIZE(args) != 3) {
    PyErr_Format(PyExc_TypeError, "%s() takes exactly 3 arguments", unpickle_name);
    return NULL;
  }
  /* Anything but 1 fails: 0 gives the ValueError, while -1 keeps the exception the comparison
     raised. */
  if (PyObject_RichCompareBool(PyTuple_GET_ITEM(args, 1), checksum_int, Py_EQ) != 1) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "Incompatible checksums");
    return NULL;
  }
  if (!(meta_new = PyObject_GetAttrString((PyObject *)&meta_type, "__new__"))) return NULL;
  made = PyObject_CallFunctionObjArgs(meta_new, PyTuple_GET_ITEM(args, 0), NULL);
  Py_DECREF(meta_new);
  return made;
}

static PyMethodDef unpickle_def = {unpickle_name, unpickle, METH_VARARGS, NULL};

/* ---- the body ----------------------------------------------------------- */

/* `from .name import attr`, and after an ImportError `from name import attr`. */
static PyObject *import_from(const char *name, const char *attr) {
  PyObject *from_list = Py_BuildValue("(s)", attr), *module, *value;
  if (!from_list) return NULL;
  module = PyImport_ImportModuleLevel(name, module_dict, NULL, from_list, 1);
  /* Only an ImportError leads to the absolute import; other exceptions from the first attempt go
     to the caller. A module that is found but lacks attr raises AttributeError with no second try. */
  if (!module && PyErr_ExceptionMatches(PyExc_ImportError)) {
    PyErr_Clear();
    module = PyImport_ImportModuleLevel(name, module_dict, NULL, from_list, 0);
  }
  Py_DECREF(from_list);
  if (!module) return NULL;
  value = PyObject_GetAttrString(module, attr);
  Py_DECREF(module);
  return value;
}

/* Reads all the digits after "3.", so "3.12.1" gives 12, not 1. Any other major version leaves
   minor at 0. A mismatch only warns, but the import fails if warnings are turned into errors. */
static int check_version(void) {
  const char *v = Py_GetVersion();
  int minor = 0;
  if (v[0] == '3' && v[1] == '.')
    for (v += 2; *v >= '0' && *v <= '9'; v++) minor = minor * 10 + (*v - '0');
  if (minor == PY_MINOR_VERSION) return 0;
  return PyErr_WarnFormat(NULL, 1, "compiletime version 3.%d of module '%.100s' does not match runtime",
                          PY_MINOR_VERSION, "velmor.tradingday.Enums.Months");
}

static int months_exec(PyObject *module) {
  PyObject *pairs = NULL, *mapping = NULL, *months = NULL, *f;
  int i, rc = -1;
  if (check_version() < 0 || fetch_function_type() < 0) return -1;
  /* PyModule_GetDict returns a borrowed reference, so one is taken for the static. new_function
     and import_from both need it. */
  if (!(module_dict = PyModule_GetDict(module))) return -1;
  Py_INCREF(module_dict);
  if (!PyImport_AddModule("ext_runtime")) return -1;
  if (!(str_members = PyUnicode_InternFromString("__members__")) ||
      !(str_module = PyUnicode_InternFromString("__module__")) ||
      !(str_months = PyUnicode_InternFromString("Months")) ||
      !(checksum_int = PyLong_FromLong(ANCHOR_CHECKSUM)))
    return -1;
  /* Must come before PyType_Ready, which would otherwise make object the base and leave the
     metaclass without type's constructor. */
  meta_type.tp_base = &PyType_Type;
  if (PyType_Ready(&meta_type) < 0) return -1;
  if (!(ordered_dict = import_from("collections", "OrderedDict"))) return -1;
  if (!(enum_base = make_enum_base())) return -1;
  /* The class has been built and isn't used further; its reference is dropped before the variable
     is reused for IntEnum, whose functional form makes Months. */
  Py_DECREF(enum_base);
  if (!(enum_base = import_from("enum", "IntEnum"))) return -1;
  if (!(f = PyCFunction_NewEx(&unpickle_def, NULL, NULL))) return -1;
  i = PyDict_SetItemString(module_dict, unpickle_def.ml_name, f);
  Py_DECREF(f);
  if (i < 0) return -1;
  if (!(pairs = PyList_New(12))) goto done;
  for (i = 0; i < 12; i++) {
    /* Values start at 1: index 2 gives ("March", 3). PyList_SET_ITEM takes over the pair, and a
       list left partly filled by a failure can still be released. */
    PyObject *pair = Py_BuildValue("(si)", month_names[i], i + 1);
    if (!pair) goto done;
    PyList_SET_ITEM(pairs, i, pair);
  }
  if (!(mapping = PyObject_CallFunctionObjArgs(ordered_dict, pairs, NULL))) goto done;
  if (!(months = PyObject_CallFunctionObjArgs(enum_base, str_months, mapping, NULL))) goto done;
  /* The functional form works out __module__ from the calling frame, which C code doesn't supply,
     so it is set here to this module's name. Pickle uses it to find Months again. */
  if (PyObject_SetAttr(months, str_module, PyDict_GetItemString(module_dict, "__name__")) < 0) goto done;
  if (PyDict_SetItem(module_dict, str_months, months) < 0) goto done;
  for (i = 0; i < 12; i++) {
    PyObject *member = PyObject_GetAttrString(months, month_names[i]);
    int set = member ? PyDict_SetItemString(module_dict, month_names[i], member) : -1;
    Py_XDECREF(member);
    if (set < 0) goto done;
  }
  rc = 0;
done:
  Py_XDECREF(months);
  Py_XDECREF(mapping);
  Py_XDECREF(pairs);
  return rc;
}

/* Multi-phase initialisation: PyInit_Months returns only the definition, and the import system
   creates the module and then runs months_exec on it. */
static PyModuleDef_Slot months_slots[] = {{Py_mod_exec, (void *)months_exec}, {0, NULL}};

static PyModuleDef months_def = {PyModuleDef_HEAD_INIT, "Months", NULL, 0, NULL,
                                 months_slots, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit_Months(void) { return PyModuleDef_Init(&months_def); }
