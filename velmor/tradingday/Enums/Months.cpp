// velmor.tradingday.Enums.Months: the calendar months as the IntEnum `Months`,
// each member also bound as a module global of its own name. On the way the
// module builds its fallback enumeration metaclass and base.
// The file reads in the order the import runs it.
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "extframe/base/new_ref.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/capi/convert.hpp"
#include "extframe/capi/module_ops.hpp"
#include "extframe/capi/recursion.hpp"
#include "extframe/errors/entry.hpp"
#include "extframe/module/exec_steps.hpp"
#include "extframe/types/args.hpp"
#include "extframe/types/function.hpp"
#include "extframe/types/reduce.hpp"
#include "extframe/types/registry.hpp"

using extframe::at;
using extframe::compat::get_attr;
using extframe::get_module_global;
using extframe::new_function;
using extframe::Ref;
using extframe::Status;
using extframe::success;

// Each Python line a failure reports and each function's entry name is
// written once, where the code uses it, and recorded in the facts table for
// the tests: the line under "SCOPE.WHAT" (SCOPE a function's entry key, "def"
// for a method's definition line, "body" for the module body).

extern "C" {
__attribute__((visibility("default"))) int __pyx_module_is_main_velmor__tradingday__Enums__Months = 0;
}

// ---------------------------------------------------------------------------
// String table

// The layout checksum that tags the pickled form of metaclass instances: the
// int object, the comparison and the hex in the message all come from here.
#define LAYOUT_CHECKSUM 0xd41d8cd
#define LAYOUT_CHECKSUM_TEXT EXTFRAME_FACT_TEXT(LAYOUT_CHECKSUM)
static constexpr std::int64_t kLayoutChecksum = LAYOUT_CHECKSUM;

// The module's strings, one row each (slot, text, interned): the slots are
// declared and the table is made from this one list.
#define MONTHS_STRINGS(X)                                                                              \
  X(fmt_incompatible_checksums, "Incompatible checksums (%s vs " LAYOUT_CHECKSUM_TEXT " = ())", false) \
  X(fmt_unknown_enum_value, "Unknown enum value: '%s'", false)                                         \
  X(fmt_member_str, "%s.%s", false)                                                                    \
  X(str_dot, ".", false)                                                                               \
  X(fmt_member_repr, "<%s.%s: %d>", false)                                                             \
  X(str_April, "April", true)                                                                          \
  X(str_August, "August", true)                                                                        \
  X(str_December, "December", true)                                                                    \
  X(str_EnumBase, "EnumBase", true)                                                                    \
  X(str_February, "February", true)                                                                    \
  X(str_IntEnum, "IntEnum", true)                                                                      \
  X(str_January, "January", true)                                                                      \
  X(str_July, "July", true)                                                                            \
  X(str_June, "June", true)                                                                            \
  X(str_March, "March", true)                                                                          \
  X(str_May, "May", true)                                                                              \
  X(str_Months, "Months", true)                                                                        \
  X(str_November, "November", true)                                                                    \
  X(str_October, "October", true)                                                                      \
  X(str_OrderedDict, "OrderedDict", true)                                                              \
  X(str_PickleError, "PickleError", true)                                                              \
  X(str_base_name, "__Pyx_EnumBase", true)                                                             \
  X(str_base_new_qualname, "__Pyx_EnumBase.__new__", true)                                             \
  X(str_base_repr_qualname, "__Pyx_EnumBase.__repr__", true)                                           \
  X(str_base_str_qualname, "__Pyx_EnumBase.__str__", true)                                             \
  X(str_September, "September", true)                                                                  \
  X(str_ValueError, "ValueError", true)                                                                \
  X(str_dunder_class, "__class__", true)                                                               \
  X(str_cls, "cls", true)                                                                              \
  X(str_collections, "collections", true)                                                              \
  X(str_dct, "dct", true)                                                                              \
  X(str_dunder_dict, "__dict__", true)                                                                 \
  X(str_enum, "enum", true)                                                                            \
  X(str_dunder_init, "__init__", true)                                                                 \
  X(str_dunder_members, "__members__", true)                                                           \
  X(str_dunder_metaclass, "__metaclass__", true)                                                       \
  X(str_dunder_module, "__module__", true)                                                             \
  X(str_name, "name", true)                                                                            \
  X(str_dunder_new, "__new__", true)                                                                   \
  X(str_parents, "parents", true)                                                                      \
  X(str_pickle, "pickle", true)                                                                        \
  X(str_dunder_prepare, "__prepare__", true)                                                           \
  X(str_param_checksum, "__pyx_checksum", true)                                                        \
  X(str_param_state, "__pyx_state", true)                                                              \
  X(str_param_type, "__pyx_type", true)                                                                \
  X(str_unpickle_name, "__pyx_unpickle___Pyx_EnumMeta", true)                                          \
  X(str_dunder_qualname, "__qualname__", true)                                                         \
  X(str_dunder_repr, "__repr__", true)                                                                 \
  X(str_res, "res", true)                                                                              \
  X(str_self, "self", true)                                                                            \
  X(str_dunder_str, "__str__", true)                                                                   \
  X(str_update, "update", true)                                                                        \
  X(str_v, "v", true)                                                                                  \
  X(str_value, "value", true)                                                                          \
  X(str_values, "values", true)

MONTHS_STRINGS(EXTFRAME_STR_SLOT)

static const extframe::StringTabEntry module_strings[] = {MONTHS_STRINGS(EXTFRAME_STR_ROW) EXTFRAME_STR_END};

EXTFRAME_MODULE_INFO(Months, "velmor.tradingday.Enums.Months", "velmor/tradingday/Enums/Months", "stringsource",
                     module_strings,
                     __pyx_module_is_main_velmor__tradingday__Enums__Months);

static PyObject* layout_checksum_int;  // kLayoutChecksum as an int object

static extframe::Done init_strings_and_checksum() {
  if (extframe::init_strings().failed()) return extframe::Done::failure();
  return extframe::store_static(layout_checksum_int, extframe::New::steal(PyLong_FromLongLong(kLayoutChecksum)));
}

// ---------------------------------------------------------------------------
// Cached builtins and constants

static PyObject* builtin_ValueError;

static Status cache_builtins() {
  EXTFRAME_STEP(extframe::store_static(builtin_ValueError, extframe::get_builtin(str_ValueError)));
  return success;
}

// The code objects of the fallback base's methods, and the defaults of __new__.
// Each method's definition line: its code object's first line and the line a
// failure making its function reports.
static EXTFRAME_PY_LINE(kNewDefLine, "def.NEW", 28);
static EXTFRAME_PY_LINE(kReprDefLine, "def.REPR", 39);
static EXTFRAME_PY_LINE(kStrDefLine, "def.STR", 41);
static PyObject* code_base_new;
static PyObject* code_base_repr;
static PyObject* code_base_str;
static PyObject* defaults_base_new;

static extframe::New method_code(int argcount, std::initializer_list<PyObject*> varnames, PyObject* name,
                                  int line) {
  Ref names = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(varnames.size())));
  if (!names) return extframe::New::failure();
  Py_ssize_t i = 0;
  for (PyObject* v : varnames) PyTuple_SET_ITEM(names.get(), i++, Ref::borrow(v).release());
  return extframe::compat::new_code(argcount, static_cast<int>(varnames.size()), CO_OPTIMIZED | CO_NEWLOCALS,
                                    names.get(), extframe::str_function_source, name, line);
}

static Status make_method_constants() {
  using extframe::store_static;
  using extframe::New;
  New new_code = method_code(3, {str_cls, str_value, str_name, str_v, str_res}, str_dunder_new, kNewDefLine);
  EXTFRAME_STEP(store_static(code_base_new, std::move(new_code)));
  EXTFRAME_STEP(store_static(defaults_base_new, New::steal(PyTuple_Pack(1, Py_None))));
  EXTFRAME_STEP(store_static(code_base_repr, method_code(1, {str_self}, str_dunder_repr, kReprDefLine)));
  EXTFRAME_STEP(store_static(code_base_str, method_code(1, {str_self}, str_dunder_str, kStrDefLine)));
  return success;
}

// ---------------------------------------------------------------------------
// Module statics: objects the body needs that are never namespace entries.

static PyObject* ordered_dict_type;
static PyObject* months_base;
static PyObject* body_globals;

static void init_module_statics() {
  for (PyObject** slot : {&ordered_dict_type, &months_base, &body_globals})
    extframe::set_static(*slot, Ref::borrow(Py_None).release());
}

// ---------------------------------------------------------------------------
// The fallback enumeration metaclass __Pyx_EnumMeta

static PyTypeObject* meta_type_ready;  // set once the type is ready for pickling

static PyObject* type_obj(PyTypeObject* t) { return reinterpret_cast<PyObject*>(t); }

// The module is built for size, its code running about once an import; the
// calls a user repeats (construction, lookup, iteration, str and repr) have
// the small inline helpers they use inlined, the handles' releases above all.
#define MONTHS_HOT [[gnu::flatten]]

// f with the positional tuple, which it takes over (null: its error stands).
// Through the call the module's other calls use, so that loading binds one;
// not inlined, so that each call site stays small.
__attribute__((noinline)) static extframe::New call_packed(PyObject* f, PyObject* positional) {
  const Ref held = Ref::steal(positional);
  return held ? extframe::New::steal(PyObject_Call(f, held.get(), nullptr)) : extframe::New::failure();
}

// f(args...), each call building its positional tuple.
template <class... Args>
static extframe::New call(PyObject* f, Args... args) {
  return call_packed(f, PyTuple_Pack(sizeof...(args), args...));
}

EXTFRAME_ENTRY_NAME(kMetaInit, "INIT", "EnumBase.__Pyx_EnumMeta.__init__");
EXTFRAME_ENTRY_NAME(kMetaIter, "ITER", "EnumBase.__Pyx_EnumMeta.__iter__");
EXTFRAME_ENTRY_NAME(kMetaGetItem, "GETITEM", "EnumBase.__Pyx_EnumMeta.__getitem__");
EXTFRAME_ENTRY_NAME(kMetaReduce, "REDUCE", "EnumBase.__Pyx_EnumMeta.__reduce_ext__");
EXTFRAME_ENTRY_NAME(kMetaSetState, "SETSTATE", "EnumBase.__Pyx_EnumMeta.__setstate_ext__");
EXTFRAME_ENTRY_NAME(kMetaSetStateShared, "SET_STATE", "EnumBase.__pyx_unpickle___Pyx_EnumMeta__set_state");
EXTFRAME_ENTRY_NAME(kBaseNew, "NEW", "EnumBase.__Pyx_EnumBase.__new__");
EXTFRAME_ENTRY_NAME(kBaseRepr, "REPR", "EnumBase.__Pyx_EnumBase.__repr__");
EXTFRAME_ENTRY_NAME(kBaseStr, "STR", "EnumBase.__Pyx_EnumBase.__str__");
EXTFRAME_ENTRY_NAME(kUnpickle, "UNPICKLE", "EnumBase.__pyx_unpickle___Pyx_EnumMeta");

static void meta_dealloc(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  // Unreached while a class's own __mro__ keeps it in a cycle, which only the
  // collector frees, finalising first; kept for a class freed by its count.
  if (PyType_HasFeature(t, Py_TPFLAGS_HAVE_FINALIZE) && t->tp_finalize && !extframe::compat::gc_finalized(o)) {
    if (PyObject_CallFinalizerFromDealloc(o)) return;  // resurrected
  }
  // type's own release expects an object the collector tracks.
  PyObject_GC_UnTrack(o);
  PyObject_GC_Track(o);
  PyType_Type.tp_dealloc(o);
}

MONTHS_HOT static PyObject* meta_getitem(PyObject* cls, PyObject* name) {
  EXTFRAME_PY_LINE(kLine, "GETITEM.all", 22);  // every check: the one subscript
  return extframe::entry_object(kMetaGetItem, [&](Ref& result) {
    EXTFRAME_CAPI_NEW(Ref members, get_attr(cls, str_dunder_members), at(kLine));
    PyObject* m = members.get();
    // The slot tables live in the type, and name's __index__ can reassign
    // m.__class__ and free a heap type: the type is held while they are used.
    const Ref m_type = Ref::steal(extframe::compat::type_of(m));
    // A class can be (in a cycle) its own members object: the subscript below
    // would then call this function again with no interpreter call between.
    const extframe::RecursionScope scope(" in __getitem__");
    EXTFRAME_FAIL_IF(!scope.entered(), at(kLine));
    PyMappingMethods* mp = Py_TYPE(m)->tp_as_mapping;
    if (mp && mp->mp_subscript) {
      EXTFRAME_CAPI_NEW(result, mp->mp_subscript(m, name), at(kLine));
      return success;
    }
    PySequenceMethods* sq = Py_TYPE(m)->tp_as_sequence;
    if (!sq || !sq->sq_item) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(m)->tp_name);
      EXTFRAME_FAIL(at(kLine));
    }
    // Overflow becomes IndexError "cannot fit '%.200s' into an index-sized integer".
    Py_ssize_t i = PyNumber_AsSsize_t(name, PyExc_IndexError);
    EXTFRAME_FAIL_IF(i == -1 && PyErr_Occurred(), at(kLine));
    if (i < 0 && sq->sq_length) {
      const Py_ssize_t n = sq->sq_length(m);
      if (n >= 0) {
        i += n;
      } else {
        EXTFRAME_FAIL_IF(!PyErr_ExceptionMatches(PyExc_OverflowError), at(kLine));
        PyErr_Clear();
      }
    }
    EXTFRAME_CAPI_NEW(result, sq->sq_item(m, i), at(kLine));
    return success;
  });
}

// Integer item access goes through the mapping subscript with an int key, so
// negative indices arrive unchanged.
static PyObject* meta_sq_item(PyObject* cls, Py_ssize_t i) {
  Ref index = Ref::steal(PyLong_FromSsize_t(i));
  if (!index) return nullptr;
  return Py_TYPE(cls)->tp_as_mapping->mp_subscript(cls, index.get());
}

static int meta_traverse(PyObject* o, visitproc visit, void* arg) {
  return PyType_Type.tp_traverse ? PyType_Type.tp_traverse(o, visit, arg) : 0;
}

static int meta_clear(PyObject* o) {
  if (PyType_Type.tp_clear) PyType_Type.tp_clear(o);
  return 0;
}

MONTHS_HOT static PyObject* meta_iter(PyObject* cls) {
  EXTFRAME_PY_LINE(kLine, "ITER.all", 20);  // every check: the one iteration
  return extframe::entry_object(kMetaIter, [&](Ref& result) {
    EXTFRAME_CAPI_NEW(Ref members, get_attr(cls, str_dunder_members), at(kLine));
    EXTFRAME_NEW(Ref listing, extframe::compat::call_method_no_args(members.get(), str_values), at(kLine));
    EXTFRAME_CAPI_NEW(result, PyObject_GetIter(listing.get()), at(kLine));
    return success;
  });
}

static PyObject** const kInitParams[] = {&str_name, &str_parents, &str_dct};
static const extframe::Signature kInitSignature{"__init__", kInitParams, 3, 3};

static int meta_init(PyObject* cls, PyObject* args, PyObject* kwds) {
  EXTFRAME_PY_LINE(kArgsLine, "INIT.args", 16);  // the arguments
  EXTFRAME_PY_LINE(kTypeInitLine, "INIT.type_init", 17);  // type.__init__
  EXTFRAME_PY_LINE(kMembersLine, "INIT.members", 18);  // the members mapping
  return extframe::entry_status(kMetaInit, [&] {
    PyObject* values[3] = {nullptr, nullptr, nullptr};
    Ref held[3];
    EXTFRAME_DONE(extframe::bind_arguments(kInitSignature, args, kwds, values, held), at(kArgsLine));
    EXTFRAME_CAPI_NEW(Ref type_init, get_attr(type_obj(&PyType_Type), str_dunder_init), at(kTypeInitLine));
    EXTFRAME_CAPI_NEW(Ref init_args, PyTuple_Pack(4, cls, values[0], values[1], values[2]), at(kTypeInitLine));
    EXTFRAME_CAPI_NEW(Ref init_result, PyObject_Call(type_init.get(), init_args.get(), nullptr), at(kTypeInitLine));
    init_result.reset();
    const Ref ordered_dict = Ref::borrow(ordered_dict_type);
    EXTFRAME_CAPI_NEW(Ref members, PyObject_Call(ordered_dict.get(), extframe::empty_tuple, nullptr), at(kMembersLine));
    EXTFRAME_CAPI_INT(PyObject_SetAttr(cls, str_dunder_members, members.get()), at(kMembersLine));
    return success;
  });
}

static PyObject* meta_new(PyTypeObject* meta, PyObject* args, PyObject* kwds) {
  return PyType_Type.tp_new(meta, args, kwds);
}

// Pickling: declared under private names, moved to __reduce__ and
// __setstate__ by the pickling set-up once the type is ready.

static extframe::GlobalSlot reduce_slot_with_state;
static extframe::GlobalSlot reduce_slot_without_state;

static PyObject* meta_reduce(PyObject* self, PyObject*) {
  EXTFRAME_PY_LINE(kDictLine, "REDUCE.dict", 6);  // the instance dict
  EXTFRAME_PY_LINE(kStateLine, "REDUCE.state", 8);  // the state with the dict
  EXTFRAME_PY_LINE(kWithStateLine, "REDUCE.with_state", 13);  // the reduction with a state
  EXTFRAME_PY_LINE(kWithoutStateLine, "REDUCE.without_state", 15);  // the reduction without one
  return extframe::entry_object(kMetaReduce, [&](Ref& result) {
    // Taken before any lookup: the lookups below can run code that changes
    // self.__class__ and drops the last reference to the type the pickled
    // form names.
    const Ref type = Ref::steal(extframe::compat::type_of(self));
    Ref state = Ref::borrow(extframe::empty_tuple);
    Ref dict = Ref::steal(get_attr(self, str_dunder_dict));
    if (!dict) {
      EXTFRAME_FAIL_IF(!PyErr_ExceptionMatches(PyExc_AttributeError), at(kDictLine));
      PyErr_Clear();
      dict = Ref::borrow(Py_None);
    }
    if (dict.get() != Py_None) {
      EXTFRAME_CAPI_NEW(Ref one, PyTuple_Pack(1, dict.get()), at(kStateLine));
      EXTFRAME_CAPI_NEW(state, PyNumber_InPlaceAdd(state.get(), one.get()), at(kStateLine));
      EXTFRAME_NEW(Ref f, get_module_global(str_unpickle_name, reduce_slot_with_state), at(kWithStateLine));
      EXTFRAME_CAPI_NEW(Ref f_args, PyTuple_Pack(3, type.get(), layout_checksum_int, Py_None), at(kWithStateLine));
      EXTFRAME_CAPI_NEW(result, PyTuple_Pack(3, f.get(), f_args.get(), state.get()), at(kWithStateLine));
      return success;
    }
    EXTFRAME_NEW(Ref f, get_module_global(str_unpickle_name, reduce_slot_without_state), at(kWithoutStateLine));
    EXTFRAME_CAPI_NEW(Ref f_args, PyTuple_Pack(3, type.get(), layout_checksum_int, state.get()), at(kWithoutStateLine));
    EXTFRAME_CAPI_NEW(result, PyTuple_Pack(2, f.get(), f_args.get()), at(kWithoutStateLine));
    return success;
  });
}

static Status raise_expected(const char* expected, PyObject* got, int line) {
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", expected, Py_TYPE(got)->tp_name);
  EXTFRAME_FAIL(at(line));
}

// The state-restore step shared by __setstate__ and the reconstruction function.
static PyObject* unpickle_set_state(PyObject* target, PyObject* state) {
  EXTFRAME_PY_LINE(kLenLine, "SET_STATE.len", 12);  // the state's length and the dict probe
  EXTFRAME_PY_LINE(kUpdateLine, "SET_STATE.update", 13);  // the dict update
  return extframe::entry_object(kMetaSetStateShared, [&](Ref& result) {
    if (state == Py_None) {
      PyErr_Format(PyExc_TypeError, "%s", "object of type 'NoneType' has no len()");
      EXTFRAME_FAIL(at(kLenLine));
    }
    if (PyTuple_GET_SIZE(state) > 0) {
      const Ref first = Ref::borrow(PyTuple_GET_ITEM(state, 0));
      Ref probe = Ref::steal(get_attr(target, str_dunder_dict));
      if (!probe) {
        // Only absence means "nothing to restore"; whatever else the lookup
        // raised (an interrupt from a __dict__ property) is the caller's.
        EXTFRAME_FAIL_IF(!PyErr_ExceptionMatches(PyExc_AttributeError), at(kLenLine));
        PyErr_Clear();
      } else {
        probe.reset();
        EXTFRAME_CAPI_NEW(Ref dict, get_attr(target, str_dunder_dict), at(kUpdateLine));
        EXTFRAME_CAPI_NEW(Ref update, get_attr(dict.get(), str_update), at(kUpdateLine));
        EXTFRAME_NEW(Ref updated, call(update.get(), first.get()), at(kUpdateLine));
      }
    }
    result = Ref::borrow(Py_None);
    return success;
  });
}

static PyObject* meta_setstate(PyObject* self, PyObject* state) {
  EXTFRAME_PY_LINE(kLine, "SETSTATE.all", 17);  // the check and the call
  return extframe::entry_object(kMetaSetState, [&](Ref& result) {
    if (state != Py_None && !PyTuple_CheckExact(state)) return raise_expected("tuple", state, kLine);
    EXTFRAME_CAPI_NEW(result, unpickle_set_state(self, state), at(kLine));
    return success;
  });
}

static PyMethodDef meta_methods[] = {
    {"__reduce_ext__", reinterpret_cast<PyCFunction>(meta_reduce), METH_NOARGS, nullptr},
    {"__setstate_ext__", reinterpret_cast<PyCFunction>(meta_setstate), METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

static PySequenceMethods meta_as_sequence = {.sq_item = meta_sq_item};
static PyMappingMethods meta_as_mapping = {.mp_subscript = meta_getitem};

// Its base, type, is set just before the type is readied.
static PyTypeObject meta_type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "velmor.tradingday.Enums.Months.__Pyx_EnumMeta",
    .tp_basicsize = sizeof(PyHeapTypeObject),
    .tp_itemsize = 0,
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

static Status ready_meta_type() {
  meta_type.tp_base = &PyType_Type;
  EXTFRAME_STEP(extframe::ready_static_type(&meta_type));
  EXTFRAME_STEP(extframe::setup_reduce(type_obj(&meta_type)));
  meta_type_ready = &meta_type;
  return success;
}

// ---------------------------------------------------------------------------
// The fallback base __Pyx_EnumBase: its methods, then its creation.

static PyObject** const kNewParams[] = {&str_cls, &str_value, &str_name};
static const extframe::Signature kNewSignature{"__new__", kNewParams, 3, 2};

static extframe::New format_unknown_value(PyObject* value) {
  // Held: formatting runs value's own __str__ (or __rmod__).
  const Ref format = Ref::borrow(fmt_unknown_enum_value);
  // A str subclass takes part in the formatting through its own %.
  if (PyUnicode_Check(value) && !PyUnicode_CheckExact(value))
    return extframe::New::steal(PyNumber_Remainder(format.get(), value));
  return extframe::New::steal(PyUnicode_Format(format.get(), value));
}

// PyObject_IsTrue's own shape (1, 0, or -1 with the error set), settling the
// common constants without a call.
static int truth_of(PyObject* o) {
  if (o == Py_True) return 1;
  if (o == Py_False || o == Py_None) return 0;
  return PyObject_IsTrue(o);
}

MONTHS_HOT static PyObject* base_new(PyObject*, PyObject* args, PyObject* kwds) {
  EXTFRAME_PY_LINE(kSearchLine, "NEW.search", 29);  // the iteration over the members
  EXTFRAME_PY_LINE(kCompareLine, "NEW.compare", 30);  // the comparison
  EXTFRAME_PY_LINE(kUnknownLine, "NEW.unknown", 33);  // the error for an unknown value
  EXTFRAME_PY_LINE(kIntNewLine, "NEW.int_new", 34);  // int.__new__
  EXTFRAME_PY_LINE(kMemberNameLine, "NEW.member_name", 35);  // the member's name
  EXTFRAME_PY_LINE(kClassAttrLine, "NEW.class_attr", 36);  // the member as a class attribute
  EXTFRAME_PY_LINE(kMembersLine, "NEW.members", 37);  // the members mapping
  return extframe::entry_object(kBaseNew, [&](Ref& result) {
    PyObject* values[3] = {nullptr, nullptr, Py_None};
    Ref held[3];
    EXTFRAME_DONE(extframe::bind_arguments(kNewSignature, args, kwds, values, held), at(kNewDefLine));
    PyObject *cls = values[0], *value = values[1], *name = values[2];
    {
      // The first member equal to value, in insertion order.
      EXTFRAME_CAPI_NEW(Ref it, PyObject_GetIter(cls), at(kSearchLine));
      while (Ref v = Ref::steal(PyIter_Next(it.get()))) {
        EXTFRAME_CAPI_NEW(Ref eq, extframe::compat::rich_compare_eq(v.get(), value), at(kCompareLine));
        const int same = truth_of(eq.get());
        EXTFRAME_CAPI_INT(same, at(kCompareLine));
        if (same) {
          result = std::move(v);
          return success;
        }
      }
      EXTFRAME_FAIL_IF(PyErr_Occurred() != nullptr, at(kSearchLine));
    }
    if (name == Py_None) {
      EXTFRAME_NEW(Ref message, format_unknown_value(value), at(kUnknownLine));
      const Ref value_error = Ref::borrow(builtin_ValueError);
      EXTFRAME_NEW(Ref error, call(value_error.get(), message.get()), at(kUnknownLine));
      extframe::raise_object(error.get());
      EXTFRAME_FAIL(at(kUnknownLine));
    }
    EXTFRAME_CAPI_NEW(Ref int_new, get_attr(type_obj(&PyLong_Type), str_dunder_new), at(kIntNewLine));
    EXTFRAME_NEW(Ref res, call(int_new.get(), cls, value), at(kIntNewLine));
    EXTFRAME_CAPI_INT(PyObject_SetAttr(res.get(), str_name, name), at(kMemberNameLine));
    EXTFRAME_CAPI_INT(PyObject_SetAttr(cls, name, res.get()), at(kClassAttrLine));
    EXTFRAME_CAPI_NEW(Ref members, get_attr(cls, str_dunder_members), at(kMembersLine));
    EXTFRAME_CAPI_INT(PyObject_SetItem(members.get(), name, res.get()), at(kMembersLine));
    result = std::move(res);
    return success;
  });
}

// "Class.name": "%s.%s" formatted with (class name, member name). Two
// exact strs, the usual parts, are joined as they are, as the interpreter's
// own code does for that format; anything else goes through the format.
static extframe::New dotted(PyObject* c, PyObject* m) {
  if (PyUnicode_CheckExact(c) && PyUnicode_CheckExact(m)) {
    PyObject* items[2] = {c, m};
    return extframe::compat::join_strs(str_dot, items, 2);
  }
  // Held: the formatting runs the parts' own str().
  const Ref format = Ref::borrow(fmt_member_str);
  Ref args = Ref::steal(PyTuple_Pack(2, c, m));
  if (!args) return extframe::New::failure();
  return extframe::New::steal(PyUnicode_Format(format.get(), args.get()));
}

// "<Class.name: value>" or "Class.name".
static Status format_member(Ref& result, PyObject* self, bool with_value, int line) {
  EXTFRAME_CAPI_NEW(Ref klass, get_attr(self, str_dunder_class), at(line));
  EXTFRAME_CAPI_NEW(Ref class_name, get_attr(klass.get(), extframe::str_dunder_name), at(line));
  EXTFRAME_CAPI_NEW(Ref member_name, get_attr(self, str_name), at(line));
  PyObject* const c = class_name.get();
  PyObject* const m = member_name.get();
  if (!with_value) {
    EXTFRAME_NEW(result, dotted(c, m), at(line));
    return success;
  }
  // Held: the formatting runs arbitrary code.
  const Ref format = Ref::borrow(fmt_member_repr);
  EXTFRAME_CAPI_NEW(Ref args, PyTuple_Pack(3, c, m, self), at(line));
  EXTFRAME_CAPI_NEW(result, PyUnicode_Format(format.get(), args.get()), at(line));
  return success;
}

static EXTFRAME_PY_LINE(kReprLine, "REPR.format", 40);  // the formatting of __repr__
static EXTFRAME_PY_LINE(kStrLine, "STR.format", 42);  // the formatting of __str__

MONTHS_HOT static PyObject* base_repr(PyObject*, PyObject* self) {
  return extframe::entry_object(kBaseRepr,
                                [&](Ref& result) {
                                  return format_member(result, self, true, kReprLine);
                                });
}

MONTHS_HOT static PyObject* base_str(PyObject*, PyObject* self) {
  return extframe::entry_object(kBaseStr,
                                [&](Ref& result) {
                                  return format_member(result, self, false, kStrLine);
                                });
}

static PyMethodDef base_new_def = {"__new__", reinterpret_cast<PyCFunction>(base_new),
                                     METH_VARARGS | METH_KEYWORDS, nullptr};
static PyMethodDef base_repr_def = {"__repr__", reinterpret_cast<PyCFunction>(base_repr), METH_O, nullptr};
static PyMethodDef base_str_def = {"__str__", reinterpret_cast<PyCFunction>(base_str), METH_O, nullptr};

// The namespace of the class statement: its metaclass's __prepare__(name,
// bases). The one base is int, so the metaclass is int's, type, which has a
// __prepare__ that makes a dict.
static extframe::New prepare_namespace(PyObject* metaclass, PyObject* name, PyObject* bases) {
  using extframe::New;
  Ref prepare = Ref::steal(get_attr(metaclass, str_dunder_prepare));
  if (!prepare) return New::failure();
  Ref args = Ref::steal(PyTuple_Pack(2, name, bases));
  if (!args) return New::failure();
  return New::steal(PyObject_Call(prepare.get(), args.get(), nullptr));
}

struct BaseMethod {
  PyMethodDef* def;
  int flags;
  PyObject* const* qualname;
  PyObject* const* code;
  PyObject* const* defaults;  // or null
  PyObject* const* key;
  int line;
};

static const BaseMethod kBaseMethods[] = {
    {&base_new_def, extframe::kStaticMethod, &str_base_new_qualname, &code_base_new,
     &defaults_base_new, &str_dunder_new, kNewDefLine},
    {&base_repr_def, 0, &str_base_repr_qualname, &code_base_repr, nullptr, &str_dunder_repr, kReprDefLine},
    {&base_str_def, 0, &str_base_str_qualname, &code_base_str, nullptr, &str_dunder_str, kStrDefLine},
};

static Status create_enum_base() {
  EXTFRAME_PY_LINE(kBaseLine, "body.base", 26);  // the class statement
  EXTFRAME_PY_LINE(kMetaclassLine, "body.metaclass", 27);  // its __metaclass__ entry
  EXTFRAME_CAPI_NEW(Ref bases, PyTuple_Pack(1, type_obj(&PyLong_Type)), at(kBaseLine));
  const Ref metaclass = Ref::borrow(type_obj(Py_TYPE(type_obj(&PyLong_Type))));
  EXTFRAME_NEW(Ref ns, prepare_namespace(metaclass.get(), str_base_name, bases.get()), at(kBaseLine));
  EXTFRAME_CAPI_INT(PyObject_SetItem(ns.get(), str_dunder_module, str_EnumBase), at(kBaseLine));
  EXTFRAME_CAPI_INT(PyObject_SetItem(ns.get(), str_dunder_qualname, str_base_name), at(kBaseLine));
  EXTFRAME_DONE(extframe::compat::dict_set_known_hash(ns.get(), str_dunder_metaclass, type_obj(&meta_type)), at(kMetaclassLine));
  // Held: making each function allocates, and a collection can run finalisers.
  const Ref globals = Ref::borrow(extframe::module_dict);
  for (const BaseMethod& m : kBaseMethods) {
    const Ref code = Ref::borrow(*m.code);
    EXTFRAME_NEW(Ref f, new_function(m.def, m.flags, *m.qualname, str_EnumBase, globals.get(), code.get()), at(m.line));
    if (m.defaults) EXTFRAME_DONE(extframe::set_defaults(f.get(), *m.defaults), at(m.line));
    EXTFRAME_DONE(extframe::compat::dict_set_known_hash(ns.get(), *m.key, f.get()), at(m.line));
  }
  Ref chosen = Ref::steal(PyObject_GetItem(ns.get(), str_dunder_metaclass));
  // Only code that found ns among the collector's objects, from a finaliser
  // run by an allocation above, can have removed the entry.
  if (!chosen) {
    EXTFRAME_FAIL_IF(!PyErr_ExceptionMatches(PyExc_KeyError), at(kBaseLine));
    PyErr_Clear();
    chosen = Ref::borrow(metaclass.get());
  }
  EXTFRAME_CAPI_NEW(Ref args, PyTuple_Pack(3, str_base_name, bases.get(), ns.get()), at(kBaseLine));
  EXTFRAME_CAPI_NEW(Ref cls, PyObject_Call(chosen.get(), args.get(), nullptr), at(kBaseLine));
  extframe::set_static(months_base, cls.release());
  return success;
}

// ---------------------------------------------------------------------------
// The reconstruction function __pyx_unpickle___Pyx_EnumMeta

static PyObject** const kUnpickleParams[] = {&str_param_type, &str_param_checksum,
                                             &str_param_state};
static const extframe::Signature kUnpickleSignature{"__pyx_unpickle___Pyx_EnumMeta", kUnpickleParams, 3, 3};

static PyObject* unpickle_meta(PyObject*, PyObject* args, PyObject* kwds) {
  EXTFRAME_PY_LINE(kArgsLine, "UNPICKLE.args", 1);  // the arguments
  EXTFRAME_PY_LINE(kImportLine, "UNPICKLE.import", 5);  // the import of the pickling error
  EXTFRAME_PY_LINE(kMismatchLine, "UNPICKLE.mismatch", 6);  // the checksum mismatch error
  EXTFRAME_PY_LINE(kNewLine, "UNPICKLE.new", 7);  // the new instance
  EXTFRAME_PY_LINE(kStateLine, "UNPICKLE.state", 9);  // the state restore
  return extframe::entry_object(kUnpickle, [&](Ref& result) {
    PyObject* values[3] = {nullptr, nullptr, nullptr};
    Ref held[3];
    EXTFRAME_DONE(extframe::bind_arguments(kUnpickleSignature, args, kwds, values, held), at(kArgsLine));
    PyObject *type = values[0], *state = values[2];
    // Compared as integers of any size: a checksum too wide for 64 bits is
    // as wrong as any other.
    EXTFRAME_NEW(Ref checksum, extframe::as_exact_int(values[1]), at(kArgsLine));
    const int matches = PyObject_RichCompareBool(checksum.get(), layout_checksum_int, Py_EQ);
    EXTFRAME_FAIL_IF(matches < 0, at(kArgsLine));
    if (!matches) {
      EXTFRAME_NEW(Ref pickle_error, extframe::import_from(str_pickle, str_PickleError), at(kImportLine));
      EXTFRAME_CAPI_NEW(Ref message, PyUnicode_Format(fmt_incompatible_checksums, checksum.get()), at(kMismatchLine));
      EXTFRAME_NEW(Ref error, call(pickle_error.get(), message.get()), at(kMismatchLine));
      extframe::raise_object(error.get());
      EXTFRAME_FAIL(at(kMismatchLine));
    }
    EXTFRAME_CAPI_NEW(Ref meta_new, get_attr(type_obj(meta_type_ready), str_dunder_new), at(kNewLine));
    EXTFRAME_NEW(Ref made, call(meta_new.get(), type), at(kNewLine));
    // Unreached while type.__new__ refuses the type alone, as every line does.
    if (state != Py_None) {
      if (!PyTuple_CheckExact(state)) return raise_expected("tuple", state, kStateLine);
      EXTFRAME_CAPI_NEW(Ref restored, unpickle_set_state(made.get(), state), at(kStateLine));
    }
    result = std::move(made);
    return success;
  });
}

static PyMethodDef unpickle_def = {"__pyx_unpickle___Pyx_EnumMeta",
                                          reinterpret_cast<PyCFunction>(unpickle_meta),
                                          METH_VARARGS | METH_KEYWORDS, nullptr};

static Status publish_unpickle() {
  EXTFRAME_PY_LINE(kLine, "body.unpickle", 1);  // the function and its global
  EXTFRAME_CAPI_NEW(Ref f, PyCFunction_NewEx(&unpickle_def, nullptr, str_EnumBase), at(kLine));
  const Ref globals = Ref::borrow(extframe::module_dict);
  EXTFRAME_CAPI_INT(PyDict_SetItem(globals.get(), str_unpickle_name, f.get()), at(kLine));
  return success;
}

// ---------------------------------------------------------------------------
// The month table: one row per member, in member order. A failure making the
// pair of row k (k from 1) reports kClassLine + k, publishing it kPublishLine + k.

struct Month {
  PyObject* const* name;
  long value;
};

static const Month kMonths[] = {
    {&str_January, 1}, {&str_February, 2}, {&str_March, 3},
    {&str_April, 4},   {&str_May, 5},       {&str_June, 6},
    {&str_July, 7},    {&str_August, 8},    {&str_September, 9},
    {&str_October, 10}, {&str_November, 11}, {&str_December, 12},
};
static constexpr int kMonthCount = sizeof(kMonths) / sizeof(kMonths[0]);
static EXTFRAME_PY_LINE(kClassLine, "body.class", 53);
static EXTFRAME_PY_LINE(kPublishLine, "body.publish", 66);

// One lookup cache slot per publication site.
static extframe::GlobalSlot publish_slots[kMonthCount];

// ---------------------------------------------------------------------------
// The module body

// The ordered-mapping import and the base's rebinding: the lines of their statements.
static EXTFRAME_PY_LINE(kOrderedDictLine, "body.ordered_dict", 10);
static EXTFRAME_PY_LINE(kIntEnumLine, "body.int_enum", 45);

static Status import_into(PyObject*& slot, PyObject* module_name, PyObject* name, int line) {
  EXTFRAME_NEW(Ref value, extframe::import_from(module_name, name), at(line));
  extframe::set_static(slot, value.release());
  return success;
}

static Status take_globals() {
  EXTFRAME_PY_LINE(kLine, "body.globals", 50);  // globals()
  // The module's own dict: never None, never another mapping.
  EXTFRAME_NEW(Ref globals, extframe::module_globals(), at(kLine));
  extframe::set_static(body_globals, globals.release());
  return success;
}

static Status create_months() {
  EXTFRAME_CAPI_NEW(Ref pairs, PyList_New(kMonthCount), at(kClassLine));
  for (int k = 0; k < kMonthCount; ++k) {
    const int line = kClassLine + 1 + k;
    EXTFRAME_CAPI_NEW(Ref value, PyLong_FromSsize_t(kMonths[k].value), at(line));
    EXTFRAME_NEW(Ref pair, extframe::make_tuple(Ref::borrow(*kMonths[k].name), std::move(value)), at(line));
    PyList_SET_ITEM(pairs.get(), k, pair.release());
  }
  // Each call builds its positional tuple and goes through PyObject_Call.
  // The statics are held across the calls, whose code could replace them.
  const Ref ordered_dict = Ref::borrow(ordered_dict_type);
  const Ref enum_base = Ref::borrow(months_base);
  EXTFRAME_NEW(Ref mapping, call(ordered_dict.get(), pairs.get()), at(kClassLine));
  pairs.reset();
  EXTFRAME_NEW(Ref months, call(enum_base.get(), str_Months, mapping.get()), at(kClassLine));
  mapping.reset();
  // Created without a module name, the enumeration machinery would name the
  // importing frame's module, and no member could be pickled by reference.
  if (PyType_Check(months.get())) {
    EXTFRAME_CAPI_NEW(Ref module_name, PyUnicode_FromFormat("%s", extframe::this_module.dotted), at(kClassLine));
    EXTFRAME_CAPI_INT(PyObject_SetAttr(months.get(), str_dunder_module, module_name.get()), at(kClassLine));
  }
  const Ref globals = Ref::borrow(extframe::module_dict);
  EXTFRAME_CAPI_INT(PyDict_SetItem(globals.get(), str_Months, months.get()), at(kClassLine));
  return success;
}

static Status publish_members() {
  for (int k = 0; k < kMonthCount; ++k) {
    const int line = kPublishLine + 1 + k;
    PyObject* name = *kMonths[k].name;
    Ref member;
    {
      EXTFRAME_NEW(Ref months, get_module_global(str_Months, publish_slots[k]), at(line));
      EXTFRAME_CAPI_NEW(member, get_attr(months.get(), name), at(line));
    }
    // Held: the store compares name with the keys, and a key's __eq__ could
    // replace the static. The globals step, before this one, made it a dict.
    const Ref globals = Ref::borrow(body_globals);
    EXTFRAME_CAPI_INT(PyDict_SetItem(globals.get(), name, member.get()), at(line));
  }
  return success;
}

// ---------------------------------------------------------------------------
// The exec phase

static int exec_months(PyObject* module) {
  using namespace extframe;
  return exec_phase(module, [module] {
    EXTFRAME_STEP(check_binary_version());
    EXTFRAME_STEP(create_empty_tuple());
    EXTFRAME_STEP(create_empty_bytes());
    EXTFRAME_STEP(fetch_function_type());
    record_module(module);  // cannot fail
    EXTFRAME_STEP(take_module_dict());
    EXTFRAME_STEP(take_builtins());
    EXTFRAME_STEP(take_runtime());
    EXTFRAME_STEP(set_builtins_attr());
    EXTFRAME_STEP(init_strings_and_checksum());
    EXTFRAME_STEP(name_main_if_flagged());
    EXTFRAME_STEP(register_module());
    EXTFRAME_STATUS(cache_builtins());
    EXTFRAME_STATUS(make_method_constants());
    init_module_statics();  // cannot fail
    EXTFRAME_STATUS(ready_meta_type());
    EXTFRAME_STEP(set_test_dict());
    EXTFRAME_STATUS(import_into(ordered_dict_type, str_collections, str_OrderedDict, kOrderedDictLine));
    EXTFRAME_STATUS(create_enum_base());
    EXTFRAME_STATUS(import_into(months_base, str_enum, str_IntEnum, kIntEnumLine));
    EXTFRAME_STATUS(publish_unpickle());
    EXTFRAME_STATUS(take_globals());
    EXTFRAME_STATUS(create_months());
    EXTFRAME_STATUS(publish_members());
    return success;
  });
}

EXTFRAME_MODULE(Months, exec_months)
