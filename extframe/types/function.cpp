#include "extframe/types/function.hpp"

#include <structmember.h>

#include <cstddef>
#include <utility>

#include "extframe/base/ref.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/recursion.hpp"
#include "extframe/types/registry.hpp"

namespace extframe {

PyTypeObject* function_type = nullptr;

namespace {

FunctionObject* as_function(PyObject* op) { return reinterpret_cast<FunctionObject*>(op); }

// The one-argument form, from either call: n positional, the first of them
// first (null when there is none), nk keywords.
PyObject* call_one_arg(const PyMethodDef* ml, Py_ssize_t n, Py_ssize_t nk, PyObject* first) {
  if (nk) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", ml->ml_name);
    return nullptr;
  }
  if (n != 1) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", ml->ml_name, n);
    return nullptr;
  }
  return ml->ml_meth(first, first);
}

int call_form(const PyMethodDef* ml) { return ml->ml_flags & ~(METH_CLASS | METH_STATIC | METH_COEXIST); }

// Built for size like the rest of the frame, but every call of a function
// passes here: its helpers are inlined.
[[gnu::flatten]] PyObject* function_call(PyObject* op, PyObject* args, PyObject* kwds) {
  PyMethodDef* ml = as_function(op)->ml;
  switch (call_form(ml)) {
    case METH_VARARGS | METH_KEYWORDS:
      return reinterpret_cast<PyCFunctionWithKeywords>(ml->ml_meth)(nullptr, args, kwds);
    case METH_O: {
      const Py_ssize_t nk = kwds ? PyDict_Size(kwds) : 0;
      if (nk < 0) return nullptr;
      const Py_ssize_t n = PyTuple_GET_SIZE(args);
      return call_one_arg(ml, n, nk, n ? PyTuple_GET_ITEM(args, 0) : nullptr);
    }
    default:
      PyErr_Format(PyExc_SystemError, "%.200s() has a calling convention functions do not support",
                   ml->ml_name);
      return nullptr;
  }
}

// The call through tp_call counts a level of recursion; so does this one, with
// the same message, or a function that reaches itself through native code
// alone would run the stack out.
[[gnu::flatten]] PyObject* function_vectorcall_one_arg(PyObject* op, PyObject* const* args,
                                                       std::size_t nargsf, PyObject* kwnames) {
  const RecursionScope scope(" while calling a Python object");
  if (!scope.entered()) return nullptr;
  const Py_ssize_t n = compat::vectorcall_nargs(nargsf);
  return call_one_arg(as_function(op)->ml, n, kwnames ? PyTuple_GET_SIZE(kwnames) : 0,
                      n ? args[0] : nullptr);
}

PyObject* function_descr_get(PyObject* func, PyObject* obj, PyObject*) {
  if (!obj || obj == Py_None) return Ref::borrow(func).release();
  return PyMethod_New(func, obj);
}

PyObject* function_repr(PyObject* op) {
  return PyUnicode_FromFormat("<function %U at %p>", as_function(op)->qualname, op);
}

int function_traverse(PyObject* op, visitproc visit, void* arg) {
  FunctionObject* f = as_function(op);
  Py_VISIT(f->name);
  Py_VISIT(f->qualname);
  Py_VISIT(f->module);
  Py_VISIT(f->globals);
  Py_VISIT(f->code);
  Py_VISIT(f->defaults);
  Py_VISIT(f->dict);
  return 0;
}

int function_clear(PyObject* op) {
  // Py_CLEAR nulls each field before dropping its reference, so code run by that release never
  // meets a dangling pointer, and a second pass from function_dealloc finds nothing left to
  // release.
  FunctionObject* f = as_function(op);
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  Py_CLEAR(f->module);
  Py_CLEAR(f->globals);
  Py_CLEAR(f->code);
  Py_CLEAR(f->defaults);
  Py_CLEAR(f->dict);
  return 0;
}

void function_dealloc(PyObject* op) {
  // Untracked first, so that a collection started by the releases below cannot traverse a
  // half-cleared object.
  PyObject_GC_UnTrack(op);
  if (as_function(op)->weakreflist) PyObject_ClearWeakRefs(op);
  function_clear(op);
  PyObject_GC_Del(op);
}

// __name__ and __qualname__ stay strings: the repr and the interpreter's
// messages rely on it.
int set_str_field(PyObject*& field, PyObject* value, const char* what) {
  // Deleting the attribute arrives as a null value and is refused too, so the field never becomes
  // null this way.
  if (!value || !PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
    return -1;
  }
  // The old string is released only after the new one is stored, since a release can run code that
  // reads this field.
  Py_SETREF(field, Ref::borrow(value).release());
  return 0;
}

PyObject* get_name(PyObject* op, void*) {
  return Ref::borrow(as_function(op)->name).release();
}

int set_name(PyObject* op, PyObject* value, void*) {
  return set_str_field(as_function(op)->name, value, "__name__");
}

PyObject* get_qualname(PyObject* op, void*) {
  return Ref::borrow(as_function(op)->qualname).release();
}

int set_qualname(PyObject* op, PyObject* value, void*) {
  return set_str_field(as_function(op)->qualname, value, "__qualname__");
}

PyObject* get_doc(PyObject* op, void*) {
  const char* doc = as_function(op)->ml->ml_doc;
  if (doc) return PyUnicode_FromFormat("%s", doc);
  Py_RETURN_NONE;
}

PyObject* get_defaults(PyObject* op, void*) {
  PyObject* v = as_function(op)->defaults;
  if (!v) Py_RETURN_NONE;
  return Ref::borrow(v).release();
}

int put_defaults(PyObject* op, PyObject* value, void*) {
  // None and deletion (a null value) both end as a null field, which get_defaults shows as None.
  // The tuple is only stored and shown: function_call neither reads it nor hands the function
  // object to the native code.
  if (value == Py_None) value = nullptr;
  if (value && !PyTuple_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s", "__defaults__ must be set to a tuple object");
    return -1;
  }
  Py_XSETREF(as_function(op)->defaults, Ref::borrow(value).release());
  return 0;
}

PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_static_method(PyObject* op, void*) {
  return Ref::borrow((as_function(op)->flags & kStaticMethod) ? Py_True : Py_False).release();
}

PyGetSetDef function_getset[] = {
    {const_cast<char*>("__name__"), get_name, set_name, nullptr, nullptr},
    {const_cast<char*>("__qualname__"), get_qualname, set_qualname, nullptr, nullptr},
    {const_cast<char*>("__doc__"), get_doc, nullptr, nullptr, nullptr},
    {const_cast<char*>("__defaults__"), get_defaults, put_defaults, nullptr, nullptr},
    {const_cast<char*>("__closure__"), get_none, nullptr, nullptr, nullptr},
    {const_cast<char*>("__dict__"), PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr,
     nullptr},
    {const_cast<char*>("_static_method"), get_static_method, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// T_OBJECT reads a null field as None instead of raising AttributeError, which is what lets module
// and code be null.
PyMemberDef function_members[] = {
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {const_cast<char*>("__globals__"), T_OBJECT, offsetof(FunctionObject, globals), READONLY,
     nullptr},
    {const_cast<char*>("__code__"), T_OBJECT, offsetof(FunctionObject, code), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// The size, offsets and filled slots here are what adoption_mismatch compares when another module
// has registered the type first. There is no tp_new, and a static type directly under object
// inherits none, so instances come from new_function.
PyTypeObject function_type_def = {
    .ob_base = {PyObject_HEAD_INIT(nullptr) 0},
    .tp_name = kFunctionTypeName,
    .tp_basicsize = sizeof(FunctionObject),
    .tp_dealloc = function_dealloc,
    .tp_repr = function_repr,
    .tp_call = function_call,
    // Every function is called with self first, bound or not.
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | compat::method_descriptor_flag,
    .tp_traverse = function_traverse,
    .tp_clear = function_clear,
    .tp_weaklistoffset = offsetof(FunctionObject, weakreflist),
    .tp_members = function_members,
    .tp_getset = function_getset,
    .tp_descr_get = function_descr_get,
    .tp_dictoffset = offsetof(FunctionObject, dict),
};

Done fetch_function_type() {
  // Set before the definition is readied, should it become the registered type.
  compat::enable_vectorcall(&function_type_def, offsetof(FunctionObject, vectorcall));
  New t = fetch_common_type(&function_type_def);
  if (t.failed()) return Done::failure();
  // Released after the store, so a finaliser sees the static updated.
  const Ref old = Ref::steal(reinterpret_cast<PyObject*>(
      std::exchange(function_type, reinterpret_cast<PyTypeObject*>(t.take().release()))));
  return Done::ok();
}

New new_function(PyMethodDef* ml, int flags, PyObject* qualname, PyObject* module,
                       PyObject* globals, PyObject* code) {
  if (!function_type) {
    PyErr_Format(PyExc_SystemError, "%s", "the shared function type has not been fetched");
    return New::failure();
  }
  if (!qualname || !PyUnicode_Check(qualname)) {
    PyErr_Format(PyExc_SystemError, "%s", "a function's qualified name must be a str");
    return New::failure();
  }
  Ref name = Ref::steal(PyUnicode_InternFromString(ml->ml_name));
  if (!name) return New::failure();
  FunctionObject* f = PyObject_GC_New(FunctionObject, function_type);
  if (!f) return New::failure();
  f->ml = ml;
  f->flags = flags;
  f->name = name.release();
  f->qualname = Ref::borrow(qualname).release();
  f->module = Ref::borrow(module).release();
  f->globals = Ref::borrow(globals).release();
  f->code = Ref::borrow(code).release();
  f->defaults = nullptr;
  f->dict = nullptr;
  f->weakreflist = nullptr;
  f->vectorcall = call_form(ml) == METH_O ? function_vectorcall_one_arg : nullptr;
  PyObject_GC_Track(f);
  return New::steal(reinterpret_cast<PyObject*>(f));
}

Done set_defaults(PyObject* func, PyObject* defaults) {
  // put_defaults casts without checking, so the exact type is established here.
  if (!function_type || Py_TYPE(func) != function_type) {
    PyErr_Format(PyExc_SystemError, "%s", "defaults can only be set on a function of the shared type");
    return Done::failure();
  }
  return Done::of_int(put_defaults(func, defaults, nullptr));
}

}  // namespace extframe
