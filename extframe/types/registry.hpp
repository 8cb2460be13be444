// The registry of types shared by every module built on one frame version
// within a process: the first module to fetch a type registers its own
// definition, the others adopt that one and never ready their own.
#pragma once
#include <Python.h>

#include "extframe/base/failure.hpp"

namespace extframe {

// Modules of one frame version meet in this registry module, under the type's
// name. The layout of FunctionObject is part of that agreement: whoever changes
// the layout or the slots' behaviour bumps the version in the registry's name.
// The literal is a macro so that the facts table (base/failure.hpp) records
// the same text.
#define EXTFRAME_SHARED_REGISTRY "_extframe_shared_1"
inline constexpr const char kSharedRegistry[] = EXTFRAME_SHARED_REGISTRY;

// The registered type of type's name, registering type itself when the
// registry has none, so that every module of the process shares one type
// object: a new reference. TypeError for an entry that is no type, or that is
// not plainly a registration of type's definition: another name, size, flags
// (a heap type, or no GC where type has it), dict or weakref offset, or a slot
// type fills left empty ("has the wrong %s").
New fetch_common_type(PyTypeObject* type);

// PyType_Ready that can be tried again after it failed. A failed attempt leaves the type half made, and a second
// PyType_Ready builds on the dict, bases and order the first one left, which
// from 3.12 can be objects the interpreter has already released; so a failed
// attempt forgets them, and the next one makes them anew. They are not
// released here: the interpreter may still point at them.
Done ready_static_type(PyTypeObject* type);

}  // namespace extframe
