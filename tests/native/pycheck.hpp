// Interpreter-side checks for the native tests: run a few lines of Python
// against objects the test made, and read the pending exception as text.
#pragma once
#include <Python.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "extframe/base/failure.hpp"
#include "extframe/base/ref.hpp"

namespace pycheck {

using extframe::Ref;

// A frame routine's outcome as the interpreter's convention: 0, or -1 with the error set.
inline int rc(extframe::Done d) { return d.failed() ? -1 : 0; }
// A frame routine's new reference, handed over; null with the error set.
inline PyObject* ref(extframe::New n) { return n.take().release(); }

// The text of a str() or repr() result; "<unprintable>" (error cleared) when
// it failed.
inline std::string text_of(const Ref& s) {
  const char* c = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
  if (!c) PyErr_Clear();
  return c ? c : "<unprintable>";
}

inline std::string str_of(PyObject* o) { return text_of(Ref::steal(PyObject_Str(o))); }
inline std::string repr_of(PyObject* o) { return text_of(Ref::steal(PyObject_Repr(o))); }

// The pending exception as "TypeName: message", cleared; "" when none.
inline std::string take_error() {
  if (!PyErr_Occurred()) return "";
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  const Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  return std::string(reinterpret_cast<PyTypeObject*>(t.get())->tp_name) + ": " +
         (v ? str_of(v.get()) : "");
}

// Python source of Colliding(name, after, error): a str of another text
// whose hash is name's, whose comparison answers "unequal" `after` times and
// then raises error. A dict holding one fails the lookup or the store of name
// once its answers run out.
inline constexpr char kColliding[] =
    "class Colliding(str):\n"
    "    def __new__(cls, name, after, error):\n"
    "        self = str.__new__(cls, name + '~')\n"
    "        self.hash, self.after, self.error = hash(name), after, error\n"
    "        return self\n"
    "    def __hash__(self): return self.hash\n"
    "    def __eq__(self, other):\n"
    "        if self.after == 0: raise self.error\n"
    "        self.after -= 1\n"
    "        return False\n";

// Globals for snippets: the builtins plus the given names.
inline Ref names(std::initializer_list<std::pair<const char*, PyObject*>> entries) {
  Ref ns = Ref::steal(PyDict_New());
  if (!ns) return ns;
  PyDict_SetItemString(ns.get(), "__builtins__", PyImport_AddModule("builtins"));
  for (const auto& [name, value] : entries) PyDict_SetItemString(ns.get(), name, value);
  return ns;
}

// Runs statements in ns: "" on success, else the exception as take_error gives it.
inline std::string exec(const char* code, PyObject* ns) {
  const Ref r = Ref::steal(PyRun_String(code, Py_file_input, ns, ns));
  return r ? "" : take_error();
}

// The value of an expression in ns: new reference, or null with the error set.
inline Ref eval(const char* expr, PyObject* ns) {
  return Ref::steal(PyRun_String(expr, Py_eval_input, ns, ns));
}

}  // namespace pycheck
