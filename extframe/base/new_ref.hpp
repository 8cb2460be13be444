// Fallible helpers on new references: storing one into a static, building a
// tuple of several.
#pragma once
#include <Python.h>

#include <type_traits>
#include <utility>

#include "extframe/base/failure.hpp"
#include "extframe/base/ref.hpp"

namespace extframe {

// set_static of a frame routine's new reference; failed when made failed
// (its maker set the error), which empties the slot.
inline Done store_static(PyObject*& slot, New made) {
  const bool failed = made.failed();
  set_static(slot, made.take().release());
  return failed ? Done::failure() : Done::ok();
}

// A new tuple of the items, taking over their references; failed also when
// an item is empty, whose maker set the error.
template <class... Items>
New make_tuple(Items... items) {
  static_assert((std::is_same_v<Items, Ref> && ...), "make_tuple takes owned references");
  if ((!items || ...)) return New::failure();
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(sizeof...(items)));
  if (!t) return New::failure();
  Py_ssize_t i = 0;
  (PyTuple_SET_ITEM(t, i++, items.release()), ...);
  return New::steal(t);
}

}  // namespace extframe
