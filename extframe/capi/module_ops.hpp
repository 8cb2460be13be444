// Module-level import and name lookup, for module bodies and their functions.
// Every result is a new reference, or a failure with the interpreter's error
// set; only the "not found" cases named below are turned into another error
// or path (the rule is in lookup.hpp), any other error passes as raised.
#pragma once
#include <Python.h>

#include <cstdint>

#include "extframe/base/failure.hpp"

namespace extframe {

// The module namespace, completed from the module's attribute listing.
New module_globals();

// One call site's one-entry cache of a global lookup. Zero-initialised static.
struct GlobalSlot {
  std::uint64_t dict_version;
  PyObject* cached;  // borrowed; valid while the namespace's version tag is unchanged
};

// The global through the site's slot: the cached value while the namespace is
// unchanged, otherwise a fresh lookup that refreshes the slot.
New get_module_global(PyObject* name, GlobalSlot& slot);

// from module_name import name, as one step: the from-list, the import
// (package-relative first; absolute only when that raises ImportError) and
// the attribute (its AttributeError becomes ImportError "cannot import name
// %S").
New import_from(PyObject* module_name, PyObject* name);

}  // namespace extframe
