// Consumer API of velmor.kestin.Math.numfuncs for other native modules.
//
// One call fetches both functions and checks each against the signature this
// header was built for, so a module compiled against another version of the
// numeric module refuses to load instead of calling through a pointer of the
// wrong type:
//
//   velmor::numfuncs::Api api;
//   if (velmor::numfuncs::import_api(&api) < 0) return -1;  // ImportError set
//   double y = api.consecutive_int_sum(1.0, 10.0);           // 55.0
//
// import_api() must be called with the interpreter's lock held (an exec slot is
// the natural place). The fetched pointers need neither the lock nor any
// interpreter state and stay valid for the life of the process: keep them in a
// static and call them from any thread.
//
// Failure: import_api() returns -1 with an ImportError whose `name` is the
// module's dotted name and whose text says which step failed ("sign" stands
// for whichever function failed, "double (double)" for its expected signature):
//
//   velmor.kestin.Math.numfuncs could not be imported
//   velmor.kestin.Math.numfuncs has no __pyx_capi__
//   velmor.kestin.Math.numfuncs.__pyx_capi__ is 'list', not a dict
//   velmor.kestin.Math.numfuncs.__pyx_capi__ has no entry 'sign'
//   velmor.kestin.Math.numfuncs.sign is 'int', not a capsule of signature 'double (double)'
//   velmor.kestin.Math.numfuncs.sign has no signature, expected 'double (double)'
//   velmor.kestin.Math.numfuncs.sign has signature 'double (float)', expected 'double (double)'
//
// The error the failing step raised (the import's own error, the
// AttributeError, the KeyError, the capsule's ValueError) is chained as
// __cause__ and __context__. The not-a-dict case has no such error and chains
// nothing. If building the ImportError itself runs out of memory, the
// MemoryError is what the caller gets. On failure *out is left untouched.
//
// Everything here is inline with hidden visibility: each consumer library gets
// its own private copy, exports nothing, and no C++ exception leaves the call.
#pragma once
#include <Python.h>

#include <cstdarg>

#pragma GCC visibility push(hidden)

namespace velmor::numfuncs {

inline constexpr char module_name[] = "velmor.kestin.Math.numfuncs";
inline constexpr char sign_signature[] = "double (double)";
inline constexpr char consecutive_int_sum_signature[] = "double (double, double)";

struct Api {
  double (*sign)(double);
  double (*consecutive_int_sum)(double, double);
};

// Fetches both functions into *out: 0 on success; -1 with an ImportError set
// (see above), *out untouched.
inline int import_api(Api* out) noexcept;

namespace detail {

// Takes the pending error out of the indicator, normalised and with its
// traceback attached, as one new reference; null if none was pending.
inline PyObject* take_error() noexcept {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
}

// Sets an ImportError with the formatted text, `cause` (stolen, may be null)
// chained as its cause and context. No error may be pending. Returns -1.
inline int raise_import_error(PyObject* cause, const char* format, ...) noexcept {
  va_list va;
  va_start(va, format);
  PyObject* text = PyUnicode_FromFormatV(format, va);
  va_end(va);
  PyObject* name = text ? PyUnicode_FromString(module_name) : nullptr;
  if (name) PyErr_SetImportError(text, name, nullptr);
  Py_XDECREF(name);
  Py_XDECREF(text);
  if (!cause) return -1;
  PyObject *type, *exc, *tb;
  PyErr_Fetch(&type, &exc, &tb);
  PyErr_NormalizeException(&type, &exc, &tb);
  // Under memory exhaustion the MemoryError raised above goes out unchained.
  if (exc && PyErr_GivenExceptionMatches(exc, PyExc_ImportError)) {
    Py_INCREF(cause);
    PyException_SetContext(exc, cause);  // steals
    PyException_SetCause(exc, cause);    // steals
  } else {
    Py_DECREF(cause);
  }
  PyErr_Restore(type, exc, tb);
  return -1;
}

// Looks `func` up in the table and checks its capsule against `sig`; stores
// the capsule's pointer in *out. 0, or -1 with the ImportError set.
inline int fetch(PyObject* capi, const char* func, const char* sig, void** out) noexcept {
  // The subscript rather than PyDict_GetItem, so that a missing entry comes
  // with its KeyError to chain.
  PyObject* key = PyUnicode_FromString(func);
  if (!key) return -1;
  PyObject* capsule = PyObject_GetItem(capi, key);
  Py_DECREF(key);
  if (!capsule)
    return raise_import_error(take_error(), "%s.__pyx_capi__ has no entry '%s'", module_name, func);

  if (void* p = PyCapsule_GetPointer(capsule, sig)) {
    Py_DECREF(capsule);
    *out = p;
    return 0;
  }
  // The interpreter's ValueError is held back while we ask the capsule its name.
  PyObject* cause = take_error();
  int rc = -1;
  if (!PyCapsule_CheckExact(capsule)) {
    rc = raise_import_error(cause, "%s.%s is '%.200s', not a capsule of signature '%s'", module_name,
                            func, Py_TYPE(capsule)->tp_name, sig);
  } else if (const char* found = PyCapsule_GetName(capsule)) {
    // Bytes that are not UTF-8 come out escaped rather than turning a
    // signature mismatch into a decoding error.
    PyObject* found_text =
        PyUnicode_DecodeUTF8(found, static_cast<Py_ssize_t>(__builtin_strlen(found)), "backslashreplace");
    if (found_text) {
      rc = raise_import_error(cause, "%s.%s has signature '%U', expected '%s'", module_name, func,
                              found_text, sig);
      Py_DECREF(found_text);
    } else {
      Py_XDECREF(cause);
    }
  } else {
    PyErr_Clear();  // set only for a capsule without a pointer, which the constructor refuses
    rc = raise_import_error(cause, "%s.%s has no signature, expected '%s'", module_name, func, sig);
  }
  Py_DECREF(capsule);
  return rc;
}

}  // namespace detail

inline int import_api(Api* out) noexcept {
  PyObject* module = PyImport_ImportModule(module_name);
  if (!module) return detail::raise_import_error(detail::take_error(), "%s could not be imported", module_name);

  PyObject* capi = PyObject_GetAttrString(module, "__pyx_capi__");
  Py_DECREF(module);
  if (!capi) return detail::raise_import_error(detail::take_error(), "%s has no __pyx_capi__", module_name);
  if (!PyDict_Check(capi)) {
    detail::raise_import_error(nullptr, "%s.__pyx_capi__ is '%.200s', not a dict", module_name,
                               Py_TYPE(capi)->tp_name);
    Py_DECREF(capi);
    return -1;
  }

  void* sign = nullptr;
  void* sum = nullptr;
  const bool ok = detail::fetch(capi, "sign", sign_signature, &sign) == 0 &&
                  detail::fetch(capi, "consecutive_int_sum", consecutive_int_sum_signature, &sum) == 0;
  Py_DECREF(capi);
  if (!ok) return -1;
  // The capsule names vouch for these types.
  out->sign = reinterpret_cast<double (*)(double)>(sign);
  out->consecutive_int_sum = reinterpret_cast<double (*)(double, double)>(sum);
  return 0;
}

}  // namespace velmor::numfuncs

#pragma GCC visibility pop
