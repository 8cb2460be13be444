/* Consumer API of velmor.kestin.Math.numfuncs for other native modules, in C.
 *
 * Needs: C99 or later (or C++11 or later: numfuncs.hpp wraps this header in
 * C++ names), a GCC-compatible compiler, and the interpreter's <Python.h> on
 * the include path (the consumer's own: it is built for its interpreter).
 *
 * One call fetches both functions and checks each against the signature this
 * header was built for, so a module compiled against another version of the
 * numeric module refuses to load instead of calling through a pointer of the
 * wrong type:
 *
 *   velmor_numfuncs_api api;
 *   if (velmor_numfuncs_import(&api) < 0) return -1;  // ImportError set
 *   double y = api.consecutive_int_sum(1.0, 10.0);    // 55.0
 *
 * velmor_numfuncs_import() must be called with the interpreter's lock held (an
 * exec slot is the natural place). The fetched pointers need neither the lock
 * nor any interpreter state and stay valid for the life of the process: keep
 * them in a static and call them from any thread.
 *
 * Failure: it returns -1 with an ImportError whose `name` is the module's
 * dotted name and whose text says which step failed ("sign" stands for
 * whichever function failed, "double (double)" for its expected signature):
 *
 *   velmor.kestin.Math.numfuncs could not be imported
 *   velmor.kestin.Math.numfuncs has no __pyx_capi__
 *   velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict
 *   velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'
 *   velmor.kestin.Math.numfuncs.sign is 'int', not a capsule of signature 'double (double)'
 *   velmor.kestin.Math.numfuncs.sign has no signature, expected 'double (double)'
 *   velmor.kestin.Math.numfuncs.sign has signature 'double (float)', expected 'double (double)'
 *
 * Only what says "this numeric module cannot serve me" becomes that
 * ImportError: the import raising ImportError (the module is not there), the
 * lookup of __pyx_capi__ raising AttributeError, the subscript raising
 * KeyError, a refused capsule. The error the failing step raised (the
 * import's own ImportError, the AttributeError, the KeyError, the capsule's
 * ValueError) is chained as __cause__ and __context__. The not-a-dict case has
 * no such error and chains nothing. Anything else raised on the way (by the
 * module's own import, by a hook of the module or the table, by a key's
 * comparison) reaches the caller as itself, unchained: KeyboardInterrupt,
 * SystemExit, MemoryError, RecursionError, any other error, and never
 * renamed even when its class also derives from one of the three above. If
 * building the ImportError itself runs out of memory, the MemoryError is what
 * the caller gets. On failure *out is left untouched.
 *
 * Under the limited API (Py_LIMITED_API, 3.6 and later) the type names in the
 * two messages that show one are the type's __name__, which is the same text
 * for the interpreter's own types and for classes made in Python code; a type
 * whose lookup of __name__ fails makes that failure the caller's error.
 *
 * Everything here is inline with hidden visibility: each consumer library gets
 * its own private copy and exports nothing.
 */
#ifndef VELMOR_KESTIN_MATH_NUMFUNCS_H
#define VELMOR_KESTIN_MATH_NUMFUNCS_H

#if defined(__cplusplus)
#if __cplusplus < 201103L
#error "velmor/kestin/Math/numfuncs.h needs C++11 or later"
#endif
#elif !defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L
#error "velmor/kestin/Math/numfuncs.h needs C99 or later"
#endif

#include <Python.h>

#include <stdarg.h>
#include <string.h>

#define VELMOR_NUMFUNCS_MODULE_NAME "velmor.kestin.Math.numfuncs"
#define VELMOR_NUMFUNCS_SIGN_SIGNATURE "double (double)"
#define VELMOR_NUMFUNCS_CONSECUTIVE_INT_SUM_SIGNATURE "double (double, double)"

/* In C++ one inline definition shared by every translation unit of a library;
 * in C a private copy per translation unit. */
#ifdef __cplusplus
#define VELMOR_NUMFUNCS_INLINE inline
#define VELMOR_NUMFUNCS_NOEXCEPT noexcept
#else
#define VELMOR_NUMFUNCS_INLINE static inline
#define VELMOR_NUMFUNCS_NOEXCEPT
#endif

#pragma GCC visibility push(hidden)

typedef struct velmor_numfuncs_api {
  double (*sign)(double);
  double (*consecutive_int_sum)(double, double);
} velmor_numfuncs_api;

/* Takes the pending error out of the indicator, normalised and with its
 * traceback attached, as one new reference; NULL if none was pending. */
VELMOR_NUMFUNCS_INLINE PyObject* velmor_numfuncs_take_error(void) VELMOR_NUMFUNCS_NOEXCEPT {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return NULL;
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
}

/* Whether the pending error is the "not found" of a step: an instance of
 * `kind` (ImportError, AttributeError or KeyError) that is not also an
 * interrupt, an exit or an exhaustion. Only such an error is renamed. */
VELMOR_NUMFUNCS_INLINE int velmor_numfuncs_not_found(PyObject* kind) VELMOR_NUMFUNCS_NOEXCEPT {
  return PyErr_ExceptionMatches(kind) && !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) &&
         !PyErr_ExceptionMatches(PyExc_SystemExit) && !PyErr_ExceptionMatches(PyExc_GeneratorExit) &&
         !PyErr_ExceptionMatches(PyExc_MemoryError) && !PyErr_ExceptionMatches(PyExc_RecursionError);
}

/* The type of obj as the messages show it, as one new reference that
 * VELMOR_NUMFUNCS_TYPE_NAME_ARG turns into the argument of
 * VELMOR_NUMFUNCS_TYPE_NAME_FORMAT: the type itself for its tp_name, or under
 * the limited API, where the type is opaque, its __name__ (NULL with the
 * lookup's error set). */
#ifdef Py_LIMITED_API
#define VELMOR_NUMFUNCS_TYPE_NAME_FORMAT "%.200S"
#define VELMOR_NUMFUNCS_TYPE_NAME_ARG(name) (name)
VELMOR_NUMFUNCS_INLINE PyObject* velmor_numfuncs_type_name(PyObject* obj) VELMOR_NUMFUNCS_NOEXCEPT {
  return PyObject_GetAttrString((PyObject*)Py_TYPE(obj), "__name__");
}
#else
#define VELMOR_NUMFUNCS_TYPE_NAME_FORMAT "%.200s"
#define VELMOR_NUMFUNCS_TYPE_NAME_ARG(name) (((PyTypeObject*)(name))->tp_name)
VELMOR_NUMFUNCS_INLINE PyObject* velmor_numfuncs_type_name(PyObject* obj) VELMOR_NUMFUNCS_NOEXCEPT {
  PyObject* type = (PyObject*)Py_TYPE(obj);
  Py_INCREF(type);
  return type;
}
#endif

/* Sets ImportError(text, name=name), as PyErr_SetImportError does; that
 * call is not in every C API this header serves (PyPy's lacks it). Any
 * failure on the way leaves its own error set instead. */
VELMOR_NUMFUNCS_INLINE void velmor_numfuncs_set_import_error(PyObject* text, PyObject* name)
    VELMOR_NUMFUNCS_NOEXCEPT {
  PyObject *args, *kwargs, *exc = NULL;
  args = PyTuple_Pack(1, text);
  kwargs = args ? PyDict_New() : NULL;
  if (kwargs && PyDict_SetItemString(kwargs, "name", name) == 0)
    exc = PyObject_Call(PyExc_ImportError, args, kwargs);
  if (exc) PyErr_SetObject((PyObject*)Py_TYPE(exc), exc);
  Py_XDECREF(exc);
  Py_XDECREF(kwargs);
  Py_XDECREF(args);
}

/* Sets an ImportError with the formatted text, `cause` (stolen, may be NULL)
 * chained as its cause and context. No error may be pending. Returns -1. */
VELMOR_NUMFUNCS_INLINE int velmor_numfuncs_raise(PyObject* cause, const char* format, ...)
    VELMOR_NUMFUNCS_NOEXCEPT {
  va_list va;
  PyObject *text, *name, *type, *exc, *tb;
  va_start(va, format);
  text = PyUnicode_FromFormatV(format, va);
  va_end(va);
  name = text ? PyUnicode_FromString(VELMOR_NUMFUNCS_MODULE_NAME) : NULL;
  if (name) velmor_numfuncs_set_import_error(text, name);
  Py_XDECREF(name);
  Py_XDECREF(text);
  if (!cause) return -1;
  PyErr_Fetch(&type, &exc, &tb);
  PyErr_NormalizeException(&type, &exc, &tb);
  /* Under memory exhaustion the MemoryError raised above goes out unchained. */
  if (exc && PyErr_GivenExceptionMatches(exc, PyExc_ImportError)) {
    Py_INCREF(cause);
    PyException_SetContext(exc, cause); /* steals */
    PyException_SetCause(exc, cause);   /* steals */
  } else {
    Py_DECREF(cause);
  }
  PyErr_Restore(type, exc, tb);
  return -1;
}

/* Looks `func` up in the table and checks its capsule against `sig`; stores
 * the capsule's pointer in *out. 0, or -1 with the ImportError set. */
VELMOR_NUMFUNCS_INLINE int velmor_numfuncs_fetch(PyObject* capi, const char* func, const char* sig,
                                                 void** out) VELMOR_NUMFUNCS_NOEXCEPT {
  PyObject *key, *capsule, *cause;
  const char* found;
  void* p;
  int rc = -1;
  /* The subscript rather than PyDict_GetItem, so that a missing entry comes
   * with its KeyError to chain. */
  key = PyUnicode_FromString(func);
  if (!key) return -1;
  capsule = PyObject_GetItem(capi, key);
  Py_DECREF(key);
  if (!capsule) {
    if (!velmor_numfuncs_not_found(PyExc_KeyError)) return -1;
    return velmor_numfuncs_raise(velmor_numfuncs_take_error(), "%s.__pyx_capi__ has no entry '%s'",
                                 VELMOR_NUMFUNCS_MODULE_NAME, func);
  }

  p = PyCapsule_GetPointer(capsule, sig);
  if (p) {
    Py_DECREF(capsule);
    *out = p;
    return 0;
  }
  /* The interpreter's ValueError is held back while we ask the capsule its name. */
  cause = velmor_numfuncs_take_error();
  if (!PyCapsule_CheckExact(capsule)) {
    PyObject* type_name = velmor_numfuncs_type_name(capsule);
    if (type_name) {
      rc = velmor_numfuncs_raise(cause, "%s.%s is '" VELMOR_NUMFUNCS_TYPE_NAME_FORMAT
                                        "', not a capsule of signature '%s'",
                                 VELMOR_NUMFUNCS_MODULE_NAME, func,
                                 VELMOR_NUMFUNCS_TYPE_NAME_ARG(type_name), sig);
      Py_DECREF(type_name);
    } else { /* only under the limited API, where the name is a lookup that can fail */
      Py_XDECREF(cause);
    }
  } else if ((found = PyCapsule_GetName(capsule)) != NULL) {
    /* Bytes that are not UTF-8 come out escaped rather than turning a
     * signature mismatch into a decoding error. */
    PyObject* found_text =
        PyUnicode_DecodeUTF8(found, (Py_ssize_t)strlen(found), "backslashreplace");
    if (found_text) {
      rc = velmor_numfuncs_raise(cause, "%s.%s has signature '%U', expected '%s'",
                                 VELMOR_NUMFUNCS_MODULE_NAME, func, found_text, sig);
      Py_DECREF(found_text);
    } else {
      Py_XDECREF(cause);
    }
  } else {
    PyErr_Clear(); /* set only for a capsule without a pointer, which the constructor refuses */
    rc = velmor_numfuncs_raise(cause, "%s.%s has no signature, expected '%s'",
                               VELMOR_NUMFUNCS_MODULE_NAME, func, sig);
  }
  Py_DECREF(capsule);
  return rc;
}

/* Fetches both functions into *out: 0 on success; -1 with an ImportError set
 * (see above), *out untouched. */
VELMOR_NUMFUNCS_INLINE int velmor_numfuncs_import(velmor_numfuncs_api* out) VELMOR_NUMFUNCS_NOEXCEPT {
  PyObject *module, *capi;
  void* sign = NULL;
  void* sum = NULL;
  int ok;
  module = PyImport_ImportModule(VELMOR_NUMFUNCS_MODULE_NAME);
  if (!module) {
    if (!velmor_numfuncs_not_found(PyExc_ImportError)) return -1;
    return velmor_numfuncs_raise(velmor_numfuncs_take_error(), "%s could not be imported",
                                 VELMOR_NUMFUNCS_MODULE_NAME);
  }

  capi = PyObject_GetAttrString(module, "__pyx_capi__");
  Py_DECREF(module);
  if (!capi) {
    if (!velmor_numfuncs_not_found(PyExc_AttributeError)) return -1;
    return velmor_numfuncs_raise(velmor_numfuncs_take_error(), "%s has no __pyx_capi__",
                                 VELMOR_NUMFUNCS_MODULE_NAME);
  }
  if (!PyDict_Check(capi)) {
    PyObject* type_name = velmor_numfuncs_type_name(capi);
    if (type_name) {
      velmor_numfuncs_raise(NULL, "%s.__pyx_capi__ is '" VELMOR_NUMFUNCS_TYPE_NAME_FORMAT "', not a dict",
                            VELMOR_NUMFUNCS_MODULE_NAME, VELMOR_NUMFUNCS_TYPE_NAME_ARG(type_name));
      Py_DECREF(type_name);
    }
    Py_DECREF(capi);
    return -1;
  }

  ok = velmor_numfuncs_fetch(capi, "sign", VELMOR_NUMFUNCS_SIGN_SIGNATURE, &sign) == 0 &&
       velmor_numfuncs_fetch(capi, "consecutive_int_sum", VELMOR_NUMFUNCS_CONSECUTIVE_INT_SUM_SIGNATURE,
                             &sum) == 0;
  Py_DECREF(capi);
  if (!ok) return -1;
  /* The capsule names vouch for these types. An object pointer converts to a
   * function pointer only through an integer in ISO C; every platform the
   * interpreter supports keeps the address intact. */
  out->sign = (double (*)(double))(Py_uintptr_t)sign;
  out->consecutive_int_sum = (double (*)(double, double))(Py_uintptr_t)sum;
  return 0;
}

#pragma GCC visibility pop

#endif /* VELMOR_KESTIN_MATH_NUMFUNCS_H */
