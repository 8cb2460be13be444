/* Import-time floor of the month module: everything its import does that a
 * user or the interpreter can observe afterwards, written as a plain C module
 * with as few interpreter symbols as that takes, and nothing more.
 * bench/months_equivalence compares it with the native module field by field,
 * so that it cannot drift from what the module does.
 *
 * Observable, so done here: the create slot and its spec copies, one module
 * per process, the version warning, the shared function type in its registry
 * module (same name, layout, methods and attributes), the registry and
 * ext_runtime entries in the native order, __builtins__, the main-program
 * flag, the module-table entry, __test__, the metaclass with the same slots
 * and its pickling methods declared under their own names and moved, the
 * package-relative imports, the base built through the metaclass with its
 * three functions and their code objects, the reconstruction function,
 * Months and the twelve globals in the native dict order, the strings that
 * end up as keys, names and variable names interned, the methods' argument
 * binding and messages, and their traceback entries (ext_runtime's
 * cline_in_traceback set to False when absent).
 *
 * Not observable, so left out: a table of every name made up front, the walk
 * through dir() (it adds nothing to a plain module), the code-object cache of
 * traceback entries, failure positions with native lines. */
#include <Python.h>

#include <frameobject.h>
#include <stddef.h>
#include <structmember.h>

#include "anchor_common.h"

/* This name is the module-table key, the value given to Months.__module__, part of the init
   traceback name and the prefix of the metaclass's tp_name. It has to stay a plain string literal,
   because several uses join it to a neighbouring literal. */
#define DOTTED "velmor.tradingday.Enums.Months"
/* The number is what meta_reduce writes and unpickle compares; the text form below appears in the
   mismatch message. The two have to be changed together, or the message names a value that was not
   compared. */
#define CHECKSUM 0xd41d8cd
#define CHECKSUM_TEXT "0xd41d8cd"

/* Default visibility keeps the symbol exported when the build hides others. A nonzero value makes
   months_exec rename the module to __main__. */
__attribute__((visibility("default"))) int __pyx_module_is_main_velmor__tradingday__Enums__Months = 0;

static const char *const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

/* Recorded by the first months_create and left alone afterwards, so a later create can tell
   whether it runs in the same interpreter. */
static PyInterpreterState *interpreter;
static PyObject *interpreter_modules;
/* These statics own their references for the life of the process. module_ref also carries state:
   it is set early in months_exec, cleared when that fails, and a non-null value makes
   months_create hand back the same module. */
static PyObject *module_ref, *module_dict, *builtins_module, *runtime_module, *empty_tuple, *empty_bytes;
static PyObject *ordered_dict, *checksum_int, *value_error, *str_members, *str_name, *str_enum_base;
static PyObject *str_source, *str_cline;
static PyObject *code_new, *code_repr, *code_str;
static PyTypeObject *function_type;
/* exec_running refuses a nested exec. module_inserted records that months_exec itself made the
   module-table entry, so that its failure path does not remove an entry that was there before. */
static int exec_running, module_inserted;

static PyObject *intern(const char *s) { return PyUnicode_InternFromString(s); }

/* ---- traceback entries ---------------------------------------------------- */

#ifdef _PyCode_DEF
/* The code layout of 3.11 on: the fields of an empty code object. */
static PyObject *make_code(int argc, int nlocals, int flags, PyObject *varnames, PyObject *file, PyObject *name,
                           int line) {
  /* The empty code object supplies bytecode, line table and exception table that the interpreter
     accepts, which cannot be left blank in this layout. They are passed on with the wanted names
     and line; name goes in twice, as name and as qualified name. */
  PyCodeObject *empty = PyCode_NewEmpty("", "", line), *code = NULL;
  PyObject *bytecode = empty ? PyCode_GetCode(empty) : NULL;
  if (bytecode)
    code = PyCode_New(argc, 0, nlocals, empty->co_stacksize, flags, bytecode, empty->co_consts, empty->co_names,
                      varnames, empty_tuple, empty_tuple, file, name, name, line, empty->co_linetable,
                      empty->co_exceptiontable);
  Py_XDECREF(bytecode);
  Py_XDECREF(empty);
  return (PyObject *)code;
}
#else
/* Before 3.11 an empty bytecode string and an empty line table are enough, since these code
   objects are shown and not run. With an empty table, positions resolve to the first line, which
   is the line argument. */
static PyObject *make_code(int argc, int nlocals, int flags, PyObject *varnames, PyObject *file, PyObject *name,
                           int line) {
  return (PyObject *)PyCode_New(argc, 0, nlocals, 0, flags, empty_bytes, empty_tuple, empty_tuple, varnames,
                                empty_tuple, empty_tuple, file, name, line, empty_bytes);
}
#endif

static void add_traceback(const char *funcname, int line, const char *file) {
  PyObject *type, *value, *tb, *d, *f = NULL, *n = NULL, *code = NULL;
  PyFrameObject *frame = NULL;
  PyErr_Fetch(&type, &value, &tb);
  /* Both statics may still be null when months_exec fails early, and the setting is then skipped. */
  d = runtime_module ? PyModule_GetDict(runtime_module) : NULL;
  /* Stored only if absent, so a value the user has put there is kept. */
  if (d && str_cline && !PyDict_GetItem(d, str_cline)) PyDict_SetItem(d, str_cline, Py_False);
  PyErr_Clear();
  if ((f = PyUnicode_FromString(file)) && (n = PyUnicode_FromString(funcname)))
    code = make_code(0, 0, 0, empty_tuple, f, n, line);
  if (code) frame = PyFrame_New(PyThreadState_Get(), (PyCodeObject *)code, module_dict, NULL);
  Py_XDECREF(code);
  Py_XDECREF(f);
  Py_XDECREF(n);
  /* Without a frame the saved exception is released, and the error from creating the entry is what
     the caller sees. */
  if (!frame) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return;
  }
#ifndef _PyCode_DEF
  /* The frame struct can be written to only in the older layout; from 3.11 on the line comes from
     the code object. */
  frame->f_lineno = line;
#endif
  /* The restore has to come first, because PyTraceBack_Here extends the traceback of the exception
     that is currently set. */
  PyErr_Restore(type, value, tb);
  PyTraceBack_Here(frame);
  Py_DECREF(frame);
}

/* Needs a local int named at and a label named bad in the function that uses it. The do-while form
   makes it a single statement, so it can follow an if without braces. */
#define FAIL(line) \
  do {             \
    at = (line);   \
    goto bad;      \
  } while (0)

/* ---- argument binding ------------------------------------------------------- */

typedef struct {
  const char *name;
  const char *const *params;
  /* Interned forms of params, filled in by bind on first use, so that most keywords match by
     pointer. */
  PyObject **keys;
  /* The first required of the n parameters have to be given; the caller presets the defaults of
     the others in its values array. */
  Py_ssize_t n, required;
} signature;

/* For __new__, with n = 3 and required = 2, four arguments give "takes at most 3 positional
   arguments (4 given)" and one gives "takes at least 2 positional arguments (1 given)". When both
   numbers are equal the word is "exactly". It returns -1 so that bind can return the call itself. */
static int count_error(const signature *s, int too_many, Py_ssize_t given) {
  Py_ssize_t expected = too_many ? s->n : s->required;
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", s->name,
               s->required == s->n ? "exactly" : (too_many ? "at most" : "at least"), expected,
               expected == 1 ? "" : "s", given);
  return -1;
}

/* Both arguments have to be str objects, because the length macro does not check; parse_keywords
   tests the key's type before it gets here. */
static int same_text(PyObject *a, PyObject *b) {
  return PyUnicode_GET_LENGTH(a) == PyUnicode_GET_LENGTH(b) && PyUnicode_Compare(a, b) == 0;
}

/* The slow path of bind, taken when some keywords were not accounted for by direct lookup. It goes
   through the whole dict again and either matches a key to a parameter or raises the error that
   fits it. */
static int parse_keywords(const signature *s, PyObject *kwds, PyObject **values, Py_ssize_t npos) {
  Py_ssize_t pos = 0, i;
  PyObject *key, *value;
  while (PyDict_Next(kwds, &pos, &key, &value)) {
    /* Identity is tried first, as interned names usually match that way. The search starts at
       npos, so a parameter already filled by position is not overwritten. */
    for (i = npos; i < s->n && s->keys[i] != key; i++) {
    }
    /* A key that is not a string cannot be identical to a parameter name, so it is sure to reach
       this check before its text is compared. */
    if (i == s->n) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", s->name);
        return -1;
      }
      for (i = npos; i < s->n && !same_text(s->keys[i], key); i++) {
      }
    }
    if (i < s->n) {
      values[i] = value;
      continue;
    }
    /* The key matches no open parameter, so the positional ones decide the message. Calling
       __init__ with three positional arguments and name="B" as well ends here with "multiple
       values"; an unknown name falls through to "unexpected keyword". */
    for (i = 0; i < npos; i++)
      if (s->keys[i] == key || same_text(s->keys[i], key)) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", s->name, key);
        return -1;
      }
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", s->name, key);
    return -1;
  }
  return 0;
}

/* values get borrowed references, which the caller holds while it runs code. */
static int bind(signature *s, PyObject *args, PyObject *kwds, PyObject **values) {
  /* left counts the keywords not yet matched. For a call (C, 2, name="B") on new_sig, npos is 2
     and left is 1: two values come from the tuple, the loop finds name, left drops to 0 and bind
     succeeds. A parameter that is not given leaves its values slot as the caller preset it. */
  Py_ssize_t npos = PyTuple_GET_SIZE(args), left = 0, i;
  if (!s->keys[0])
    for (i = 0; i < s->n; i++)
      if (!(s->keys[i] = intern(s->params[i]))) return -1;
  if (kwds && (left = PyDict_Size(kwds)) < 0) return -1;
  if (npos > s->n) return count_error(s, 1, npos);
  /* Too few positional arguments can be judged here only when there are no keywords; otherwise the
     loop below decides. */
  if (!left && npos < s->required) return count_error(s, 0, npos);
  for (i = 0; i < npos; i++) values[i] = PyTuple_GET_ITEM(args, i);
  if (!left) return 0;
  for (i = npos; i < s->n; i++) {
    PyObject *v = left ? PyDict_GetItemWithError(kwds, s->keys[i]) : NULL;
    if (!v && PyErr_Occurred()) return -1;
    if (v) {
      values[i] = v;
      left--;
    } else if (i < s->required) {
      /* The count given is the number of parameters filled so far. With init_sig, one positional
         argument and dct=..., parents is missing at i = 1 and the message says "exactly 3
         positional arguments (1 given)". */
      return count_error(s, 0, i);
    }
  }
  return left ? parse_keywords(s, kwds, values, npos) : 0;
}

/* Takes strong references, because Python code run later could change the argument containers the
   values were borrowed from. */
static void hold(PyObject **values, PyObject **held, Py_ssize_t n) {
  Py_ssize_t i;
  for (i = 0; i < n; i++) {
    held[i] = values[i];
    Py_XINCREF(held[i]);
  }
}

/* Accepts nulls. Callers start with a held array of nulls, so their error path may call this even
   when bind failed before hold ran. */
static void drop(PyObject **held, Py_ssize_t n) {
  Py_ssize_t i;
  for (i = 0; i < n; i++) Py_XDECREF(held[i]);
}

/* ---- the shared function type ---------------------------------------------- */

typedef struct {
  /* The type is shared through a registry module, so this layout is a contract: whoever finds the
     registered type accesses objects through these offsets. Moving or adding a field here breaks
     that agreement, and a mere reordering passes the size check in fetch_function_type. */
  PyObject_HEAD
  PyMethodDef *ml;
  /* Bit 0 is what _static_method reports. */
  int flags;
  PyObject *name, *qualname, *module, *globals, *code, *defaults, *dict, *weakreflist;
  void *vectorcall; /* the module's fast call of a one-argument function; null here: tp_call */
} function_object;

#define F(op) ((function_object *)(op))

/* Functions with METH_KEYWORDS get the argument tuple unchanged and a null self. Others take
   exactly one positional argument, which is passed both as self and as argument; base_repr and
   base_str use the second. A method bound by function_descr_get arrives here with its instance as
   the first item of args. */
static PyObject *function_call(PyObject *op, PyObject *args, PyObject *kwds) {
  PyMethodDef *ml = F(op)->ml;
  Py_ssize_t n;
  if (ml->ml_flags & METH_KEYWORDS) return ((PyCFunctionWithKeywords)(void (*)(void))ml->ml_meth)(NULL, args, kwds);
  /* An empty keyword dict is accepted. A negative size means that PyDict_Size has already set an
     error, so no message is added. */
  if (kwds && (n = PyDict_Size(kwds)) != 0) {
    if (n > 0) PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", ml->ml_name);
    return NULL;
  }
  if ((n = PyTuple_GET_SIZE(args)) != 1) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", ml->ml_name, n);
    return NULL;
  }
  return ml->ml_meth(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 0));
}

static PyObject *function_repr(PyObject *op) { return PyUnicode_FromFormat("<function %U at %p>", F(op)->qualname, op); }

/* Lists the owned object fields for the cycle collector, and has to stay in step with
   function_clear. The weak reference list is not owned and so is absent. */
static int function_traverse(PyObject *op, visitproc visit, void *arg) {
  Py_VISIT(F(op)->name);
  Py_VISIT(F(op)->qualname);
  Py_VISIT(F(op)->module);
  Py_VISIT(F(op)->globals);
  Py_VISIT(F(op)->code);
  Py_VISIT(F(op)->defaults);
  Py_VISIT(F(op)->dict);
  return 0;
}

static int function_clear(PyObject *op) {
  Py_CLEAR(F(op)->name);
  Py_CLEAR(F(op)->qualname);
  Py_CLEAR(F(op)->module);
  Py_CLEAR(F(op)->globals);
  Py_CLEAR(F(op)->code);
  Py_CLEAR(F(op)->defaults);
  Py_CLEAR(F(op)->dict);
  return 0;
}

/* Untracking comes first so that the collector cannot visit a half-cleared object. Weak references
   are cleared next, while the fields are still intact, and the memory goes last. */
static void function_dealloc(PyObject *op) {
  PyObject_GC_UnTrack(op);
  if (F(op)->weakreflist) PyObject_ClearWeakRefs(op);
  function_clear(op);
  PyObject_GC_Del(op);
}

/* A null value is an attempt to delete the attribute and is refused like a wrong type, so name and
   qualname stay str objects for the getters and for function_repr. Py_SETREF stores the new value
   before releasing the old one, in case that release runs code that reads the field. */
static int set_str(PyObject **field, PyObject *value, const char *what) {
  if (!value || !PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
    return -1;
  }
  Py_INCREF(value);
  Py_SETREF(*field, value);
  return 0;
}

static PyObject *get_name(PyObject *op, void *c) {
  (void)c;
  Py_INCREF(F(op)->name);
  return F(op)->name;
}
static int put_name(PyObject *op, PyObject *v, void *c) {
  (void)c;
  return set_str(&F(op)->name, v, "__name__");
}
static PyObject *get_qualname(PyObject *op, void *c) {
  (void)c;
  Py_INCREF(F(op)->qualname);
  return F(op)->qualname;
}
static int put_qualname(PyObject *op, PyObject *v, void *c) {
  (void)c;
  return set_str(&F(op)->qualname, v, "__qualname__");
}
/* The method definitions used with this type here have no doc text, so their __doc__ is None. */
static PyObject *get_doc(PyObject *op, void *c) {
  (void)c;
  if (F(op)->ml->ml_doc) return PyUnicode_FromFormat("%s", F(op)->ml->ml_doc);
  Py_RETURN_NONE;
}
static PyObject *get_defaults(PyObject *op, void *c) {
  PyObject *v = F(op)->defaults ? F(op)->defaults : Py_None;
  (void)c;
  Py_INCREF(v);
  return v;
}
/* None and deletion both store null, which get_defaults shows as None. The tuple is for
   introspection: base_new takes its default from its own values array, so assigning here does not
   change a call. */
static int put_defaults(PyObject *op, PyObject *v, void *c) {
  (void)c;
  if (v == Py_None) v = NULL;
  if (v && !PyTuple_Check(v)) {
    PyErr_Format(PyExc_TypeError, "%s", "__defaults__ must be set to a tuple object");
    return -1;
  }
  Py_XINCREF(v);
  Py_XSETREF(F(op)->defaults, v);
  return 0;
}
static PyObject *get_none(PyObject *op, void *c) {
  (void)op;
  (void)c;
  Py_RETURN_NONE;
}
/* True for __new__ and False for __repr__ and __str__, following the flags passed to
   store_function. */
static PyObject *get_static(PyObject *op, void *c) {
  (void)c;
  return PyBool_FromLong(F(op)->flags & 1);
}

static PyGetSetDef function_getset[] = {
    {"__name__", get_name, put_name, NULL, NULL},
    {"__qualname__", get_qualname, put_qualname, NULL, NULL},
    {"__doc__", get_doc, NULL, NULL, NULL},
    {"__defaults__", get_defaults, put_defaults, NULL, NULL},
    {"__closure__", get_none, NULL, NULL, NULL},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, NULL, NULL},
    {"_static_method", get_static, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* __module__ may be assigned from Python, while the globals and the code object are read-only. */
static PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(function_object, module), 0, NULL},
    {"__globals__", T_OBJECT, offsetof(function_object, globals), READONLY, NULL},
    {"__code__", T_OBJECT, offsetof(function_object, code), READONLY, NULL},
    {NULL, 0, 0, 0, NULL}};

#ifndef Py_TPFLAGS_METHOD_DESCRIPTOR
/* Zero leaves the flags unchanged on interpreters that do not define this one. */
#define Py_TPFLAGS_METHOD_DESCRIPTOR 0
#endif
/* The module's type takes fast calls from 3.8 (a provisional flag name on 3.8). */
#if PY_VERSION_HEX >= 0x03090000
#define FUNCTION_VECTORCALL_FLAG Py_TPFLAGS_HAVE_VECTORCALL
#elif PY_VERSION_HEX >= 0x03080000
#define FUNCTION_VECTORCALL_FLAG _Py_TPFLAGS_HAVE_VECTORCALL
#else
#define FUNCTION_VECTORCALL_FLAG 0
#endif

/* tp_name is also the key in the registry module. The method-descriptor flag lets the interpreter
   call a function with the instance put in front instead of making a bound method, which is valid
   because function_descr_get binds in just that way. */
static PyTypeObject function_type_def = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "extframe_function",
    .tp_basicsize = sizeof(function_object),
    .tp_dealloc = function_dealloc,
#if PY_VERSION_HEX >= 0x03080000
    .tp_vectorcall_offset = offsetof(function_object, vectorcall),
#endif
    .tp_repr = function_repr,
    .tp_call = function_call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR | FUNCTION_VECTORCALL_FLAG,
    .tp_traverse = function_traverse,
    .tp_clear = function_clear,
    .tp_weaklistoffset = offsetof(function_object, weakreflist),
    .tp_members = function_members,
    .tp_getset = function_getset,
    .tp_descr_get = function_descr_get,
    .tp_dictoffset = offsetof(function_object, dict),
};

/* The first user of the registry readies the local type and publishes it; later ones adopt the
   type they find, so that functions from several modules share one type. Has to run before
   store_function, which allocates objects of function_type. */
static int fetch_function_type(void) {
  PyObject *registry = PyImport_AddModule("_extframe_shared_1"), *found;
  if (!registry) return -1;
  found = PyDict_GetItemString(PyModule_GetDict(registry), function_type_def.tp_name);
  if (found) {
    /* Another size means another field layout, and the casts in F() would then read the wrong
       memory. */
    if (!PyType_Check(found) || ((PyTypeObject *)found)->tp_basicsize != sizeof(function_object)) {
      PyErr_Format(PyExc_TypeError, "Shared type %.200s is not usable", function_type_def.tp_name);
      return -1;
    }
  } else {
    if (PyType_Ready(&function_type_def) < 0 ||
        PyObject_SetAttrString(registry, function_type_def.tp_name, (PyObject *)&function_type_def) < 0)
      return -1;
    found = (PyObject *)&function_type_def;
  }
  /* found is borrowed on both paths, so a reference is taken before the static keeps it. */
  Py_INCREF(found);
  Py_XSETREF(function_type, (PyTypeObject *)found);
  return 0;
}

/* ---- the metaclass ----------------------------------------------------------- */

static PyObject *meta_getitem(PyObject *cls, PyObject *name) {
  PyObject *members = PyObject_GetAttr(cls, str_members), *r = NULL;
  int at = 22;
  if (!members) FAIL(at);
  r = PyObject_GetItem(members, name);
  Py_DECREF(members);
  if (r) return r;
bad:
  add_traceback("EnumBase.__Pyx_EnumMeta.__getitem__", at, "stringsource");
  return NULL;
}

/* Turns the index into an int key and goes through the mapping slot of the class's actual
   metaclass, so a derived metaclass with its own lookup is respected. Item 2 is thus a search for
   the key 2 in __members__, not for the third member. */
static PyObject *meta_sq_item(PyObject *cls, Py_ssize_t i) {
  PyObject *index = PyLong_FromSsize_t(i), *r;
  if (!index) return NULL;
  r = Py_TYPE(cls)->tp_as_mapping->mp_subscript(cls, index);
  Py_DECREF(index);
  return r;
}

static int meta_traverse(PyObject *o, visitproc visit, void *arg) { return PyType_Type.tp_traverse(o, visit, arg); }

static int meta_clear(PyObject *o) {
  PyType_Type.tp_clear(o);
  return 0;
}

static void meta_dealloc(PyObject *o) {
  PyObject_GC_UnTrack(o);
  /* The dealloc of type untracks the object itself and expects it to be tracked, so the tracking
     undone above is restored before the call. */
  PyObject_GC_Track(o);
  PyType_Type.tp_dealloc(o);
}

/* Iterates over __members__.values(), so members come in the order they were added. base_new
   relies on this to find an existing member by value. The iterator keeps what it needs, so the
   intermediate objects can be released at once. */
static PyObject *meta_iter(PyObject *cls) {
  PyObject *members = PyObject_GetAttr(cls, str_members), *values = NULL, *listing = NULL, *it = NULL;
  if (members && (values = PyObject_GetAttrString(members, "values")) &&
      (listing = PyObject_Call(values, empty_tuple, NULL)))
    it = PyObject_GetIter(listing);
  Py_XDECREF(listing);
  Py_XDECREF(values);
  Py_XDECREF(members);
  if (!it) add_traceback("EnumBase.__Pyx_EnumMeta.__iter__", 20, "stringsource");
  return it;
}

static const char *const init_params[] = {"name", "parents", "dct"};
static PyObject *init_keys[3];
static signature init_sig = {"__init__", init_params, init_keys, 3, 3};

/* Runs type.__init__ and then gives the class its own empty __members__, so that classes do not
   share members with their bases. ordered_dict has to be set before a class is made through this
   metaclass. */
static int meta_init(PyObject *cls, PyObject *args, PyObject *kwds) {
  PyObject *values[3] = {NULL, NULL, NULL}, *held[3] = {NULL, NULL, NULL}, *f = NULL, *a = NULL, *r = NULL;
  int at;
  if (bind(&init_sig, args, kwds, values) < 0) FAIL(16);
  hold(values, held, 3);
  if (!(f = PyObject_GetAttrString((PyObject *)&PyType_Type, "__init__")) ||
      !(a = PyTuple_Pack(4, cls, values[0], values[1], values[2])) || !(r = PyObject_Call(f, a, NULL)))
    FAIL(17);
  Py_CLEAR(r);
  if (!(r = PyObject_Call(ordered_dict, empty_tuple, NULL)) || PyObject_SetAttr(cls, str_members, r) < 0) FAIL(18);
  Py_DECREF(r);
  Py_DECREF(a);
  Py_DECREF(f);
  drop(held, 3);
  return 0;
bad:
  Py_XDECREF(r);
  Py_XDECREF(a);
  Py_XDECREF(f);
  drop(held, 3);
  add_traceback("EnumBase.__Pyx_EnumMeta.__init__", at, "stringsource");
  return -1;
}

static PyObject *meta_new(PyTypeObject *meta, PyObject *args, PyObject *kwds) {
  return PyType_Type.tp_new(meta, args, kwds);
}

/* Resolves the name as Python code would, first in the module's globals and then in builtins, at
   the time of the call. The dict lookup returns a borrowed reference, hence the extra count; a
   miss in builtins is turned into a NameError. */
static PyObject *unpickle_function(void) {
  PyObject *f = PyDict_GetItemString(module_dict, "__pyx_unpickle___Pyx_EnumMeta");
  if (f) {
    Py_INCREF(f);
    return f;
  }
  f = PyObject_GetAttrString(builtins_module, "__pyx_unpickle___Pyx_EnumMeta");
  if (!f && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", "__pyx_unpickle___Pyx_EnumMeta");
  }
  return f;
}

/* With a __dict__ the result is (function, (type, checksum, None), (dict,)), and the state travels
   as the third item for __setstate__. Without one it is (function, (type, checksum, ())), with the
   empty state among the arguments. */
static PyObject *meta_reduce(PyObject *self, PyObject *unused) {
  PyObject *type = (PyObject *)Py_TYPE(self), *dict, *f = NULL, *r = NULL;
  int at;
  (void)unused;
  Py_INCREF(type);
  /* A missing __dict__ is a normal case and leaves dict null; other errors propagate. */
  if (!(dict = PyObject_GetAttrString(self, "__dict__"))) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) FAIL(6);
    PyErr_Clear();
  }
  if (dict && dict != Py_None) {
    at = 13;
    if ((f = unpickle_function()))
      r = Py_BuildValue("(O(OOO)(O))", f, type, checksum_int, Py_None, dict);
  } else {
    at = 15;
    if ((f = unpickle_function())) r = Py_BuildValue("(O(OOO))", f, type, checksum_int, empty_tuple);
  }
  Py_XDECREF(f);
  Py_XDECREF(dict);
  Py_DECREF(type);
  if (r) return r;
bad:
  add_traceback("EnumBase.__Pyx_EnumMeta.__reduce_ext__", at, "stringsource");
  return NULL;
}

/* Merges item 0 of the state tuple into the target's __dict__ through its update method. An empty
   tuple changes nothing, and None is refused with a TypeError. Callers have to make sure that
   anything else is an exact tuple, since the size macro does not check. */
static PyObject *set_state(PyObject *target, PyObject *state) {
  PyObject *probe, *dict = NULL, *update = NULL, *r = NULL;
  int at = 12;
  if (state == Py_None) {
    PyErr_Format(PyExc_TypeError, "%s", "object of type 'NoneType' has no len()");
    FAIL(at);
  }
  if (PyTuple_GET_SIZE(state) > 0) {
    /* The probe asks only whether the attribute exists. If it does not, the state is skipped
       without an error, and the real fetch follows under its own line number. */
    if (!(probe = PyObject_GetAttrString(target, "__dict__"))) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) FAIL(at);
      PyErr_Clear();
    } else {
      Py_DECREF(probe);
      at = 13;
      if (!(dict = PyObject_GetAttrString(target, "__dict__")) || !(update = PyObject_GetAttrString(dict, "update")) ||
          !(r = PyObject_CallFunctionObjArgs(update, PyTuple_GET_ITEM(state, 0), NULL))) {
        Py_XDECREF(update);
        Py_XDECREF(dict);
        FAIL(at);
      }
      Py_DECREF(r);
      Py_DECREF(update);
      Py_DECREF(dict);
    }
  }
  Py_RETURN_NONE;
bad:
  add_traceback("EnumBase.__pyx_unpickle___Pyx_EnumMeta__set_state", at, "stringsource");
  return NULL;
}

/* Returns null so that it can stand in a conditional expression beside set_state. */
static PyObject *expected_tuple(PyObject *got) {
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple", Py_TYPE(got)->tp_name);
  return NULL;
}

static PyObject *meta_setstate(PyObject *self, PyObject *state) {
  PyObject *r = state != Py_None && !PyTuple_CheckExact(state) ? expected_tuple(state) : set_state(self, state);
  if (!r) add_traceback("EnumBase.__Pyx_EnumMeta.__setstate_ext__", 17, "stringsource");
  return r;
}

/* Pickling does not look for these names; move() renames the dict entries once PyType_Ready has
   created them. */
static PyMethodDef meta_methods[] = {{"__reduce_ext__", (PyCFunction)meta_reduce, METH_NOARGS, NULL},
                                     {"__setstate_ext__", meta_setstate, METH_O, NULL},
                                     {NULL, NULL, 0, NULL}};

static PySequenceMethods meta_as_sequence = {.sq_item = meta_sq_item};
static PyMappingMethods meta_as_mapping = {.mp_subscript = meta_getitem};

/* Instances of this type are classes, so they need the size of a heap type object. tp_base is
   filled in by months_exec just before PyType_Ready. */
static PyTypeObject meta_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = DOTTED ".__Pyx_EnumMeta",
    .tp_basicsize = sizeof(PyHeapTypeObject),
    .tp_dealloc = meta_dealloc,
    .tp_as_sequence = &meta_as_sequence,
    .tp_as_mapping = &meta_as_mapping,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_traverse = meta_traverse,
    .tp_clear = meta_clear,
    .tp_iter = meta_iter,
    .tp_methods = meta_methods,
    .tp_init = meta_init,
    .tp_new = meta_new,
};

/* The declared names give way to the ones pickling looks up. */
static int move(const char *from, const char *to) {
  PyObject *d = meta_type.tp_dict, *v = PyDict_GetItemString(d, from), *key;
  int r;
  if (!v || !(key = intern(to))) return -1;
  /* The new key is stored before the old one is removed, so the dict holds a reference to the
     borrowed value throughout. */
  r = PyDict_SetItem(d, key, v) < 0 || PyDict_DelItemString(d, from) < 0 ? -1 : 0;
  Py_DECREF(key);
  /* Writing to tp_dict directly bypasses the attribute cache, which has to be told that the type
     has changed. */
  PyType_Modified(&meta_type);
  return r;
}

/* ---- the base's methods ------------------------------------------------------ */

static const char *const new_params[] = {"cls", "value", "name"};
static PyObject *new_keys[3];
/* The third parameter is optional. Its default is given twice, in base_new's values array and in
   the __defaults__ tuple of make_enum_base, and the two have to agree. */
static signature new_sig = {"__new__", new_params, new_keys, 3, 2};

static PyObject *call1(PyObject *f, PyObject *a) { return PyObject_CallFunctionObjArgs(f, a, NULL); }

/* Looks a member up or creates one. If a class has the member A = 1, then (cls, 1) returns A,
   (cls, 2) raises ValueError "Unknown enum value: '2'", and (cls, 2, "B") makes B and registers
   it. A value that already exists wins over the name, so (cls, 1, "B") also returns A. */
static PyObject *base_new(PyObject *unused, PyObject *args, PyObject *kwds) {
  PyObject *values[3] = {NULL, NULL, Py_None}, *held[3] = {NULL, NULL, NULL};
  PyObject *it = NULL, *v = NULL, *eq, *res = NULL, *t = NULL, *cls, *value, *name;
  int at, same;
  (void)unused;
  if (bind(&new_sig, args, kwds, values) < 0) FAIL(28);
  hold(values, held, 3);
  cls = values[0];
  value = values[1];
  name = values[2];
  if (!(it = PyObject_GetIter(cls))) FAIL(29);
  while ((v = PyIter_Next(it))) {
    if (!(eq = PyObject_RichCompare(v, value, Py_EQ))) FAIL(30);
    /* The three singletons are decided without a call; other comparison results go through their
       truth value, which may fail. */
    same = eq == Py_True ? 1 : eq == Py_False || eq == Py_None ? 0 : PyObject_IsTrue(eq);
    Py_DECREF(eq);
    if (same < 0) FAIL(30);
    if (same) {
      Py_DECREF(it);
      drop(held, 3);
      /* The reference obtained from the iterator is passed on to the caller. */
      return v;
    }
    Py_DECREF(v);
  }
  Py_CLEAR(it);
  /* PyIter_Next returns null both at the end and on an error, and only the error indicator tells
     them apart. */
  if (PyErr_Occurred()) FAIL(29);
  if (name == Py_None) {
    PyObject *format = PyUnicode_FromString("Unknown enum value: '%s'"), *message = NULL, *error = NULL;
    if (format)
      message = PyUnicode_Check(value) && !PyUnicode_CheckExact(value) ? PyNumber_Remainder(format, value)
                                                                      : PyUnicode_Format(format, value);
    if (message && (error = call1(value_error, message))) PyErr_SetObject((PyObject *)Py_TYPE(error), error);
    Py_XDECREF(error);
    Py_XDECREF(message);
    Py_XDECREF(format);
    FAIL(33);
  }
  /* Calling int.__new__ by hand creates the object without entering this function again. */
  if (!(t = PyObject_GetAttrString((PyObject *)&PyLong_Type, "__new__")) ||
      !(res = PyObject_CallFunctionObjArgs(t, cls, value, NULL)))
    FAIL(34);
  /* The name is set on the member first, then the member becomes a class attribute, and last an
     entry in __members__, the one place the search above looks. A failure part-way leaves the
     earlier steps done. */
  if (PyObject_SetAttr(res, str_name, name) < 0) FAIL(35);
  if (PyObject_SetAttr(cls, name, res) < 0) FAIL(36);
  Py_CLEAR(t);
  if (!(t = PyObject_GetAttr(cls, str_members)) || PyObject_SetItem(t, name, res) < 0) FAIL(37);
  Py_DECREF(t);
  drop(held, 3);
  return res;
bad:
  Py_XDECREF(v);
  Py_XDECREF(it);
  Py_XDECREF(t);
  Py_XDECREF(res);
  drop(held, 3);
  add_traceback("EnumBase.__Pyx_EnumBase.__new__", at, "stringsource");
  return NULL;
}

/* The argument tuple has to match the placeholders: three for "<%s.%s: %d>", where the member
   itself supplies the number, and two for "%s.%s". A member RED = 1 of Color gives "<Color.RED:
   1>" and "Color.RED". */
static PyObject *format_member(PyObject *self, const char *format_text, int with_value, const char *funcname,
                               int line) {
  PyObject *klass, *cname = NULL, *mname = NULL, *args = NULL, *format = NULL, *r = NULL;
  if ((klass = PyObject_GetAttrString(self, "__class__")) && (cname = PyObject_GetAttrString(klass, "__name__")) &&
      (mname = PyObject_GetAttr(self, str_name)) &&
      (args = with_value ? PyTuple_Pack(3, cname, mname, self) : PyTuple_Pack(2, cname, mname)) &&
      (format = PyUnicode_FromString(format_text)))
    r = PyUnicode_Format(format, args);
  Py_XDECREF(format);
  Py_XDECREF(args);
  Py_XDECREF(mname);
  Py_XDECREF(cname);
  Py_XDECREF(klass);
  if (!r) add_traceback(funcname, line, "stringsource");
  return r;
}

static PyObject *base_repr(PyObject *unused, PyObject *self) {
  (void)unused;
  return format_member(self, "<%s.%s: %d>", 1, "EnumBase.__Pyx_EnumBase.__repr__", 40);
}

static PyObject *base_str(PyObject *unused, PyObject *self) {
  (void)unused;
  return format_member(self, "%s.%s", 0, "EnumBase.__Pyx_EnumBase.__str__", 42);
}

/* The flags decide the path in function_call: this one receives the raw tuple and dict for bind,
   the two below a single argument. */
static PyMethodDef base_new_def = {"__new__", (PyCFunction)(void (*)(void))base_new, METH_VARARGS | METH_KEYWORDS,
                                   NULL};
static PyMethodDef base_repr_def = {"__repr__", base_repr, METH_O, NULL};
static PyMethodDef base_str_def = {"__str__", base_str, METH_O, NULL};

/* varnames lists the parameters first and then the locals. For __new__, argc is 3 and n is 5: cls,
   value and name are parameters, v and res are locals. The tuple takes over the interned
   references, so releasing it also releases those already stored. */
static PyObject *code_of(int argc, const char *const *varnames, int n, const char *name, int line) {
  PyObject *names = PyTuple_New(n), *code = NULL, *text;
  int i;
  if (!names) return NULL;
  for (i = 0; i < n; i++) {
    if (!(text = intern(varnames[i]))) goto done;
    PyTuple_SET_ITEM(names, i, text);
  }
  if ((text = intern(name))) {
    code = make_code(argc, n, CO_OPTIMIZED | CO_NEWLOCALS, names, str_source, text, line);
    Py_DECREF(text);
  }
done:
  Py_DECREF(names);
  return code;
}

/* Makes a function object and puts it in ns under its own name. On return ns holds the one
   remaining reference; code and defaults stay the caller's. */
static int store_function(PyObject *ns, PyMethodDef *ml, int flags, const char *qualname, PyObject *code,
                          PyObject *defaults) {
  function_object *f = PyObject_GC_New(function_object, function_type);
  int r;
  if (!f) return -1;
  /* The allocator does not clear the fields, so each has to be set before tracking, as the
     collector may visit the object from then on. */
  f->ml = ml;
  f->flags = flags;
  f->name = intern(ml->ml_name);
  f->qualname = intern(qualname);
  Py_INCREF(str_enum_base);
  f->module = str_enum_base;
  Py_INCREF(module_dict);
  f->globals = module_dict;
  Py_INCREF(code);
  f->code = code;
  Py_XINCREF(defaults);
  f->defaults = defaults;
  f->dict = f->weakreflist = NULL;
  f->vectorcall = NULL;
  PyObject_GC_Track(f);
  /* A failed intern is noticed only here; traverse and dealloc accept the null fields until then. */
  r = f->name && f->qualname ? PyDict_SetItem(ns, f->name, (PyObject *)f) : -1;
  Py_DECREF(f);
  return r;
}

/* Builds the base class through the metaclass. at is moved forward before the steps, so that
   months_exec reports the line of the one that failed; it returns to 26 for the class creation
   itself. */
static int make_enum_base(int *at) {
  PyObject *ns = PyDict_New(), *defaults = NULL, *cls = NULL, *key = NULL;
  int r = -1;
  *at = 26;
  if (!ns) return -1;
  if (PyDict_SetItemString(ns, "__module__", str_enum_base) < 0 ||
      !(key = intern("__Pyx_EnumBase")) || PyDict_SetItemString(ns, "__qualname__", key) < 0)
    goto done;
  *at = 27;
  /* This is an ordinary namespace entry; the metaclass takes effect because it is called directly
     below. */
  if (PyDict_SetItemString(ns, "__metaclass__", (PyObject *)&meta_type) < 0) goto done;
  *at = 28;
  if (!(defaults = PyTuple_Pack(1, Py_None)) ||
      store_function(ns, &base_new_def, 1, "__Pyx_EnumBase.__new__", code_new, defaults) < 0)
    goto done;
  *at = 39;
  if (store_function(ns, &base_repr_def, 0, "__Pyx_EnumBase.__repr__", code_repr, NULL) < 0) goto done;
  *at = 41;
  if (store_function(ns, &base_str_def, 0, "__Pyx_EnumBase.__str__", code_str, NULL) < 0) goto done;
  *at = 26;
  /* The format builds (name, (int,), ns). The call runs meta_new and then meta_init, so
     ordered_dict has to be set by now. The class is not kept in a static: its reference is dropped
     below and only success is reported. */
  cls = PyObject_CallFunction((PyObject *)&meta_type, "O(O)O", key, (PyObject *)&PyLong_Type, ns);
  r = cls ? 0 : -1;
done:
  Py_XDECREF(key);
  Py_XDECREF(cls);
  Py_XDECREF(defaults);
  Py_DECREF(ns);
  return r;
}

/* ---- the reconstruction function ---------------------------------------------- */

static const char *const unpickle_params[] = {"__pyx_type", "__pyx_checksum", "__pyx_state"};
static PyObject *unpickle_keys[3];
static signature unpickle_sig = {"__pyx_unpickle___Pyx_EnumMeta", unpickle_params, unpickle_keys, 3, 3};

/* Returns a new reference to an exact int or null with an error set. An exact int is returned as
   it is, True becomes 1, and other objects go through their own __int__. If that returns a strict
   subclass of int, a deprecation warning is issued and the result converted. */
static PyObject *exact_int(PyObject *x) {
  PyNumberMethods *nb = Py_TYPE(x)->tp_as_number;
  PyObject *r;
  if (PyLong_CheckExact(x)) {
    Py_INCREF(x);
    return x;
  }
  if (PyLong_Check(x)) return PyLong_Type.tp_as_number->nb_int(x);
  if (!nb || !nb->nb_int) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "%s", "an integer is required");
    return NULL;
  }
  if (!(r = nb->nb_int(x)) || PyLong_CheckExact(r)) return r;
  if (!PyLong_Check(r)) {
    PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int", Py_TYPE(r)->tp_name);
  } else if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                              "__int__ returned non-int (type %.200s).  The ability to return an instance of a "
                              "strict subclass of int is deprecated, and may be removed in a future version of "
                              "Python.",
                              Py_TYPE(r)->tp_name) == 0) {
    /* Reached when the warning was not turned into an exception. The converted value is computed
       before the old one is released. */
    Py_SETREF(r, PyLong_Type.tp_as_number->nb_int(r));
    return r;
  }
  Py_DECREF(r);
  return NULL;
}

/* Level 1 is relative to the package in module_dict, level 0 is absolute. In the package
   velmor.tradingday.Enums, "collections" is tried there first and then at the top level. An
   ImportError alone triggers the second try; other errors end the import. */
static PyObject *import_level(PyObject *name, PyObject *from_list) {
  PyObject *locals = PyDict_New(), *m;
  if (!locals) return NULL;
  m = PyImport_ImportModuleLevelObject(name, module_dict, locals, from_list, 1);
  if (!m && PyErr_ExceptionMatches(PyExc_ImportError)) {
    PyErr_Clear();
    m = PyImport_ImportModuleLevelObject(name, module_dict, locals, from_list, 0);
  }
  Py_DECREF(locals);
  return m;
}

/* `from name import attr`, tried inside the package first. */
static PyObject *import_from(const char *name, const char *attr) {
  /* The chain stops at the first failure and leaves the rest null, so the releases at the end suit
     any outcome. */
  PyObject *n = intern(name), *a = n ? intern(attr) : NULL, *list = a ? PyList_New(1) : NULL, *m = NULL, *v = NULL;
  if (list) {
    /* PyList_SET_ITEM takes over a reference, and a is still needed for the attribute lookup. */
    Py_INCREF(a);
    PyList_SET_ITEM(list, 0, a);
    if ((m = import_level(n, list)) && !(v = PyObject_GetAttr(m, a)) &&
        PyErr_ExceptionMatches(PyExc_AttributeError))
      PyErr_Format(PyExc_ImportError, "cannot import name %S", a);
  }
  Py_XDECREF(m);
  Py_XDECREF(list);
  Py_XDECREF(a);
  Py_XDECREF(n);
  return v;
}

/* The counterpart of meta_reduce. It checks the checksum, asks the metaclass's __new__ for the
   object, and applies the state if it is not None. None means no state here, because meta_reduce
   then sends the dict separately for __setstate__. */
static PyObject *unpickle(PyObject *unused, PyObject *args, PyObject *kwds) {
  PyObject *values[3] = {NULL, NULL, NULL}, *held[3] = {NULL, NULL, NULL}, *checksum = NULL, *t = NULL;
  PyObject *made = NULL, *r;
  int at = 1, same;
  (void)unused;
  if (bind(&unpickle_sig, args, kwds, values) < 0) FAIL(at);
  hold(values, held, 3);
  if (!(checksum = exact_int(values[1])) || (same = PyObject_RichCompareBool(checksum, checksum_int, Py_EQ)) < 0)
    FAIL(at);
  if (!same) {
    PyObject *format, *message = NULL, *error = NULL;
    /* pickle is imported on a mismatch alone, so an ordinary call does not pay for it. */
    if (!(t = import_from("pickle", "PickleError"))) FAIL(5);
    if ((format = PyUnicode_FromString("Incompatible checksums (%s vs " CHECKSUM_TEXT " = ())")))
      message = PyUnicode_Format(format, checksum);
    if (message && (error = call1(t, message))) {
      /* The imported name could be bound to anything callable, so the result is checked before it
         is raised. */
      if (PyExceptionInstance_Check(error))
        PyErr_SetObject((PyObject *)Py_TYPE(error), error);
      else
        PyErr_Format(PyExc_TypeError, "%s", "raise: exception class must be a subclass of BaseException");
    }
    Py_XDECREF(error);
    Py_XDECREF(message);
    Py_XDECREF(format);
    FAIL(6);
  }
  if (!(t = PyObject_GetAttrString((PyObject *)&meta_type, "__new__")) || !(made = call1(t, values[0]))) FAIL(7);
  if (values[2] != Py_None) {
    r = PyTuple_CheckExact(values[2]) ? set_state(made, values[2]) : expected_tuple(values[2]);
    if (!r) FAIL(9);
    Py_DECREF(r);
  }
  Py_DECREF(t);
  Py_DECREF(checksum);
  drop(held, 3);
  return made;
bad:
  Py_XDECREF(made);
  Py_XDECREF(t);
  Py_XDECREF(checksum);
  drop(held, 3);
  add_traceback("EnumBase.__pyx_unpickle___Pyx_EnumMeta", at, "stringsource");
  return NULL;
}

static PyMethodDef unpickle_def = {"__pyx_unpickle___Pyx_EnumMeta", (PyCFunction)(void (*)(void))unpickle,
                                   METH_VARARGS | METH_KEYWORDS, NULL};

/* ---- create and exec ------------------------------------------------------------- */

static PyObject *months_create(PyObject *spec, PyModuleDef *def) {
  PyInterpreterState *current = PyThreadState_Get()->interp;
  (void)def;
  /* The module table held: an interpreter started after a finalisation may
   * get the same state address, never the same table. */
  if (!interpreter) {
    interpreter = current;
    interpreter_modules = PyImport_GetModuleDict();
    Py_XINCREF(interpreter_modules);
  } else if (interpreter != current || interpreter_modules != PyImport_GetModuleDict()) {
    /* The statics can serve one interpreter, so a second one is refused. */
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one interpreter per process.");
    return NULL;
  }
  /* A repeated create returns the module that already exists, and months_exec then recognises it
     and does nothing. After a failed exec module_ref is null again, and a new module is made. */
  if (module_ref) {
    Py_INCREF(module_ref);
    return module_ref;
  }
  return module_from_spec_attrs(spec);
}

/* Only major and minor are compared. The null category means RuntimeWarning; where warnings are
   errors the result is negative and the import fails. */
static int version_check(void) {
  int major, minor;
  runtime_version(&major, &minor);
  if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
  return PyErr_WarnFormat(NULL, 1, "compiletime version %d.%d of module '%.100s' does not match runtime version %d.%d",
                          PY_MAJOR_VERSION, PY_MINOR_VERSION, DOTTED, major, minor);
}

/* Takes over the reference, so a call that creates an object can be passed directly. A null value
   gives -1 and leaves the slot as it was; a value left by an earlier failed attempt is released. */
static int set_static(PyObject **slot, PyObject *value) {
  if (!value) return -1;
  Py_XSETREF(*slot, value);
  return 0;
}

static int months_exec(PyObject *module) {
  static const char *const new_vars[] = {"cls", "value", "name", "v", "res"}, *const self_var[] = {"self"};
  PyObject *pairs = NULL, *mapping = NULL, *months = NULL, *base = NULL, *f, *key;
  PyObject *type, *value, *tb;
  const char *file = "velmor/tradingday/Enums/Months";
  int i, at = 1;
  if (module_ref) {
    /* The same module again, as months_create hands it out: the work is done, so this succeeds. */
    if (module_ref == module) return 0;
    PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                 "Months");
    return -1;
  }
  /* Matters in the stretch before module_ref is set, where the version warning may run Python code
     that imports this module again. */
  if (exec_running) {
    PyErr_Format(PyExc_ImportError,
                 "Module '%s' is already being initialised. Re-entrant initialisation is not supported.", "Months");
    return -1;
  }
  exec_running = 1;
  /* These steps come before module_dict exists, so a failure returns directly instead of going to
     bad, where a traceback entry would need it. The fallback makes sure that a failure has an
     exception set. */
  if (version_check() < 0 || set_static(&empty_tuple, PyTuple_New(0)) < 0 ||
      set_static(&empty_bytes, PyBytes_FromStringAndSize("", 0)) < 0 || fetch_function_type() < 0) {
    exec_running = 0;
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init " DOTTED);
    return -1;
  }
  Py_INCREF(module);
  module_ref = module;
  Py_INCREF(PyModule_GetDict(module));
  Py_XSETREF(module_dict, PyModule_GetDict(module));
  if (set_static(&builtins_module, PyImport_AddModule("builtins")) < 0) goto bad;
  /* PyImport_AddModule returns a borrowed reference, so it is counted after being stored; the same
     holds for runtime_module. */
  Py_INCREF(builtins_module);
  if (set_static(&runtime_module, PyImport_AddModule("ext_runtime")) < 0) goto bad;
  Py_INCREF(runtime_module);
  if (PyObject_SetAttrString(module, "__builtins__", builtins_module) < 0 ||
      set_static(&str_cline, intern("cline_in_traceback")) < 0 || set_static(&str_members, intern("__members__")) < 0 ||
      set_static(&str_name, intern("name")) < 0 || set_static(&str_enum_base, intern("EnumBase")) < 0 ||
      set_static(&str_source, PyUnicode_FromString("stringsource")) < 0 ||
      set_static(&checksum_int, PyLong_FromLong(CHECKSUM)) < 0)
    goto bad;
  if (__pyx_module_is_main_velmor__tradingday__Enums__Months) {
    if (!(key = intern("__main__"))) goto bad;
    i = PyObject_SetAttrString(module, "__name__", key);
    Py_DECREF(key);
    if (i < 0) goto bad;
  }
  /* An entry is normally present when the import system runs exec; it is made here for a module
     loaded under another name. */
  if (!PyDict_GetItemString(PyImport_GetModuleDict(), DOTTED)) {
    if (PyDict_SetItemString(PyImport_GetModuleDict(), DOTTED, module) < 0) goto bad;
    module_inserted = 1;
  }
  /* The code objects need empty_tuple, empty_bytes and str_source, and make_enum_base needs the
     code objects, which fixes their place here. */
  if (set_static(&value_error, PyObject_GetAttrString(builtins_module, "ValueError")) < 0 ||
      set_static(&code_new, code_of(3, new_vars, 5, "__new__", 28)) < 0 ||
      set_static(&code_repr, code_of(1, self_var, 1, "__repr__", 39)) < 0 ||
      set_static(&code_str, code_of(1, self_var, 1, "__str__", 41)) < 0)
    goto bad;
  /* PyType_Ready needs the base and creates the type's dict, so the base is set before it and the
     renames follow it. */
  meta_type.tp_base = &PyType_Type;
  if (PyType_Ready(&meta_type) < 0 || move("__reduce_ext__", "__reduce__") < 0 ||
      move("__setstate_ext__", "__setstate__") < 0)
    goto bad;
  if (!(f = PyDict_New())) goto bad;
  i = PyDict_SetItemString(module_dict, "__test__", f);
  Py_DECREF(f);
  if (i < 0) goto bad;
  /* From here on failures are reported against this file name, with at following the steps. */
  file = "stringsource";
  at = 10;
  /* ordered_dict has to come first, because meta_init calls it while the base is being built. */
  if (set_static(&ordered_dict, import_from("collections", "OrderedDict")) < 0 || make_enum_base(&at) < 0) goto bad;
  at = 45;
  if (!(base = import_from("enum", "IntEnum"))) goto bad;
  at = 1;
  if (!(f = PyCFunction_NewEx(&unpickle_def, NULL, str_enum_base))) goto bad;
  /* Stored under the name that unpickle_function looks up in the module's globals. */
  i = PyDict_SetItemString(module_dict, unpickle_def.ml_name, f);
  Py_DECREF(f);
  if (i < 0) goto bad;
  at = 53;
  if (!(pairs = PyList_New(12))) goto bad;
  for (i = 0; i < 12; i++) {
    PyObject *pair = Py_BuildValue("(Ni)", intern(month_names[i]), i + 1);
    if (!pair) FAIL(54 + i);
    PyList_SET_ITEM(pairs, i, pair);
  }
  if (!(mapping = call1(ordered_dict, pairs)) || !(key = intern("Months"))) goto bad;
  months = PyObject_CallFunctionObjArgs(base, key, mapping, NULL);
  Py_DECREF(key);
  if (!months) goto bad;
  /* The functional form takes its module name from the calling Python frame, and this C code has
     none of its own, so the name is set by hand. A result that is not a class is left alone. */
  if (PyType_Check(months)) {
    if (!(f = PyUnicode_FromString(DOTTED))) goto bad;
    i = PyObject_SetAttrString(months, "__module__", f);
    Py_DECREF(f);
    if (i < 0) goto bad;
  }
  if (PyDict_SetItemString(module_dict, "Months", months) < 0) goto bad;
  for (i = 0; i < 12; i++) {
    PyObject *name = intern(month_names[i]), *member = name ? PyObject_GetAttr(months, name) : NULL;
    int set = member ? PyDict_SetItem(module_dict, name, member) : -1;
    Py_XDECREF(member);
    Py_XDECREF(name);
    /* The lines run from 67 for January to 78 for December. */
    if (set < 0) FAIL(67 + i);
  }
  Py_DECREF(months);
  Py_DECREF(mapping);
  Py_DECREF(pairs);
  Py_DECREF(base);
  /* Clearing module_inserted here makes the table entry permanent; module_ref stays set and marks
     the module as initialised. */
  module_inserted = exec_running = 0;
  return 0;
bad:
  Py_XDECREF(months);
  Py_XDECREF(mapping);
  Py_XDECREF(pairs);
  Py_XDECREF(base);
  add_traceback("init " DOTTED, at, file);
  /* The pending exception is set aside while the table is changed. The entry is removed only if it
     still refers to this module, so module_ref has to be intact until after the comparison. */
  if (module_inserted) {
    PyErr_Fetch(&type, &value, &tb);
    if (PyDict_GetItemString(PyImport_GetModuleDict(), DOTTED) == module_ref)
      PyDict_DelItemString(PyImport_GetModuleDict(), DOTTED);
    PyErr_Restore(type, value, tb);
  }
  /* Lets a later import start again with a new module instead of getting this half-filled one. */
  Py_CLEAR(module_ref);
  module_inserted = exec_running = 0;
  return -1;
}

static PyModuleDef_Slot months_slots[] = {
    {Py_mod_create, (void *)months_create}, {Py_mod_exec, (void *)months_exec}, {0, NULL}};

static PyModuleDef months_def = {PyModuleDef_HEAD_INIT, "Months", NULL, 0, NULL, months_slots, NULL, NULL, NULL};

/* Hands the definition to the import system, which then runs the create slot and the exec slot in
   that order; no module exists yet at this point. */
PyMODINIT_FUNC PyInit_Months(void) { return PyModuleDef_Init(&months_def); }
