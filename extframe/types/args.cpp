#include "extframe/types/args.hpp"

#include "extframe/capi/compat.hpp"

namespace extframe {

namespace {

// A count failure names the bound it broke: the lower one (n_required) for too
// few or a missing parameter, the upper one (n_params) for too many.
Done count_error(const Signature& sig, bool too_many, Py_ssize_t given) {
  const bool exact = sig.n_required == sig.n_params;
  const Py_ssize_t expected = too_many ? sig.n_params : sig.n_required;
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               sig.name, exact ? "exactly" : (too_many ? "at most" : "at least"), expected,
               expected == 1 ? "" : "s", given);
  return Done::failure();
}

bool same_text(PyObject* a, PyObject* b) {
  // Both are str, so the comparison cannot fail.
  return PyUnicode_GET_LENGTH(a) == PyUnicode_GET_LENGTH(b) && PyUnicode_Compare(a, b) == 0;
}

// The keyword parser: walks all of kwds in its order, storing each keyword that
// names a parameter from position npos on into values, held[i] taking a
// reference to each; the first key that is no str, repeats a positional
// parameter or names none fails it with TypeError.
Done parse_keywords(const Signature& sig, PyObject* kwds, PyObject** values, Ref* held,
                   Py_ssize_t npos) {
  // A key's __eq__ below can change the caller's dict.
  Ref walked = compat::walk_entries(kwds).take();
  if (!walked) return Done::failure();
  Py_ssize_t pos = 0;
  PyObject* key;
  PyObject* value;
  while (compat::next_entry(walked.get(), &pos, &key, &value)) {
    // Keywords from the interpreter's own calls are usually the interned
    // names themselves: identity settles most of them without a comparison.
    Py_ssize_t i = npos;
    while (i < sig.n_params && *sig.params[i] != key) ++i;
    if (i < sig.n_params) {
      held[i] = Ref::borrow(value);
      values[i] = value;
      continue;
    }
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", sig.name);
      return Done::failure();
    }
    for (i = npos; i < sig.n_params && !same_text(*sig.params[i], key); ++i) {
    }
    if (i < sig.n_params) {
      held[i] = Ref::borrow(value);
      values[i] = value;
      continue;
    }
    for (i = 0; i < npos; ++i) {
      if (*sig.params[i] == key || same_text(*sig.params[i], key)) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                     sig.name, key);
        return Done::failure();
      }
    }
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.name, key);
    return Done::failure();
  }
  return Done::ok();
}

}  // namespace

// Each value is owned the moment it is found: the next keyword lookup can run
// the __eq__ of a str-subclass key in the caller's own dict, and that code can
// delete an entry found before.
static Done bind_owned(const Signature& sig, PyObject* args, PyObject* kwds, PyObject** values,
                      Ref* held) {
  const Py_ssize_t npos = PyTuple_GET_SIZE(args);
  Py_ssize_t kw_left = 0;
  if (kwds) {
    kw_left = PyDict_Size(kwds);
    if (kw_left < 0) return Done::failure();
  }
  if (npos > sig.n_params) return count_error(sig, true, npos);
  if (!kw_left && npos < sig.n_required) return count_error(sig, false, npos);
  for (Py_ssize_t i = 0; i < npos; ++i) {
    held[i] = Ref::borrow(PyTuple_GET_ITEM(args, i));
    values[i] = held[i].get();
  }
  if (!kw_left) return Done::ok();

  // The interned names carry their hash, so each lookup hashes nothing.
  for (Py_ssize_t i = npos; i < sig.n_params; ++i) {
    PyObject* v = nullptr;
    if (kw_left) {
      v = PyDict_GetItemWithError(kwds, *sig.params[i]);
      if (!v && PyErr_Occurred()) return Done::failure();
    }
    if (v) {
      held[i] = Ref::borrow(v);
      values[i] = v;
      --kw_left;
    } else if (i < sig.n_required) {
      // The given count is the position of the missing parameter, whatever
      // was actually passed.
      return count_error(sig, false, i);
    }
  }
  return kw_left ? parse_keywords(sig, kwds, values, held, npos) : Done::ok();
}

Done bind_arguments(const Signature& sig, PyObject* args, PyObject* kwds, PyObject** values, Ref* held) {
  if (bind_owned(sig, args, kwds, values, held).failed()) return Done::failure();
  // The defaults of parameters given neither way.
  for (Py_ssize_t i = 0; i < sig.n_params; ++i)
    if (!held[i]) held[i] = Ref::borrow(values[i]);
  return Done::ok();
}

}  // namespace extframe
