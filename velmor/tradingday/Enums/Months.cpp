// velmor.tradingday.Enums.Months: the calendar months as the IntEnum `Months`,
// each member also bound as a module global of its own name. On the way the
// module builds its fallback enumeration metaclass and base.
// The file reads in the order the import runs it.
#include <Python.h>

#include <cstdint>
#include <initializer_list>

#include "extframe/args.hpp"
#include "extframe/compat.hpp"
#include "extframe/convert.hpp"
#include "extframe/exec_steps.hpp"
#include "extframe/function.hpp"
#include "extframe/guard.hpp"
#include "extframe/lookup.hpp"
#include "extframe/module_ops.hpp"
#include "extframe/raise.hpp"
#include "extframe/recursion.hpp"
#include "extframe/reduce.hpp"

using extframe::at;
using extframe::fail_if;
using extframe::ok;
using extframe::own;
using extframe::Ref;

extern "C" {
__attribute__((visibility("default"))) int __pyx_module_is_main_velmor__tradingday__Enums__Months = 0;
}

// ---------------------------------------------------------------------------
// String table

static PyObject* __pyx_kp_s_incompatible_checksums;
static PyObject* __pyx_kp_s_unknown_enum_value;
static PyObject* __pyx_kp_s_str_format;
static PyObject* __pyx_kp_s_repr_format;
static PyObject* __pyx_kp_s_stringsource;
static PyObject *__pyx_n_s_April, *__pyx_n_s_August, *__pyx_n_s_December, *__pyx_n_s_EnumBase,
    *__pyx_n_s_February, *__pyx_n_s_IntEnum, *__pyx_n_s_January, *__pyx_n_s_July, *__pyx_n_s_June,
    *__pyx_n_s_March, *__pyx_n_s_May, *__pyx_n_s_Months, *__pyx_n_s_November, *__pyx_n_s_October,
    *__pyx_n_s_OrderedDict, *__pyx_n_s_PickleError, *__pyx_n_s_Pyx_EnumBase,
    *__pyx_n_s_Pyx_EnumBase___new, *__pyx_n_s_Pyx_EnumBase___repr, *__pyx_n_s_Pyx_EnumBase___str,
    *__pyx_n_s_September, *__pyx_n_s_ValueError, *__pyx_n_s_class, *__pyx_n_s_cls,
    *__pyx_n_s_collections, *__pyx_n_s_dct, *__pyx_n_s_dict, *__pyx_n_s_enum,
    *__pyx_n_s_init, *__pyx_n_s_members, *__pyx_n_s_metaclass,
    *__pyx_n_s_module, *__pyx_n_s_name_2, *__pyx_n_s_new, *__pyx_n_s_parents, *__pyx_n_s_pickle,
    *__pyx_n_s_prepare, *__pyx_n_s_pyx_checksum, *__pyx_n_s_pyx_state, *__pyx_n_s_pyx_type,
    *__pyx_n_s_pyx_unpickle___Pyx_EnumMeta, *__pyx_n_s_qualname, *__pyx_n_s_repr, *__pyx_n_s_res,
    *__pyx_n_s_self, *__pyx_n_s_str,
    *__pyx_n_s_update, *__pyx_n_s_v, *__pyx_n_s_value, *__pyx_n_s_values;

static __Pyx_StringTabEntry __pyx_string_tab[] = {
    EXTFRAME_STR(__pyx_kp_s_incompatible_checksums, "Incompatible checksums (%s vs 0xd41d8cd = ())", 0),
    EXTFRAME_STR(__pyx_kp_s_unknown_enum_value, "Unknown enum value: '%s'", 0),
    EXTFRAME_STR(__pyx_kp_s_str_format, "%s.%s", 0),
    EXTFRAME_STR(__pyx_kp_s_repr_format, "<%s.%s: %d>", 0),
    EXTFRAME_STR(__pyx_kp_s_stringsource, "stringsource", 0),
    EXTFRAME_STR(__pyx_n_s_April, "April", 1),
    EXTFRAME_STR(__pyx_n_s_August, "August", 1),
    EXTFRAME_STR(__pyx_n_s_December, "December", 1),
    EXTFRAME_STR(__pyx_n_s_EnumBase, "EnumBase", 1),
    EXTFRAME_STR(__pyx_n_s_February, "February", 1),
    EXTFRAME_STR(__pyx_n_s_IntEnum, "IntEnum", 1),
    EXTFRAME_STR(__pyx_n_s_January, "January", 1),
    EXTFRAME_STR(__pyx_n_s_July, "July", 1),
    EXTFRAME_STR(__pyx_n_s_June, "June", 1),
    EXTFRAME_STR(__pyx_n_s_March, "March", 1),
    EXTFRAME_STR(__pyx_n_s_May, "May", 1),
    EXTFRAME_STR(__pyx_n_s_Months, "Months", 1),
    EXTFRAME_STR(__pyx_n_s_November, "November", 1),
    EXTFRAME_STR(__pyx_n_s_October, "October", 1),
    EXTFRAME_STR(__pyx_n_s_OrderedDict, "OrderedDict", 1),
    EXTFRAME_STR(__pyx_n_s_PickleError, "PickleError", 1),
    EXTFRAME_STR(__pyx_n_s_Pyx_EnumBase, "__Pyx_EnumBase", 1),
    EXTFRAME_STR(__pyx_n_s_Pyx_EnumBase___new, "__Pyx_EnumBase.__new__", 1),
    EXTFRAME_STR(__pyx_n_s_Pyx_EnumBase___repr, "__Pyx_EnumBase.__repr__", 1),
    EXTFRAME_STR(__pyx_n_s_Pyx_EnumBase___str, "__Pyx_EnumBase.__str__", 1),
    EXTFRAME_STR(__pyx_n_s_September, "September", 1),
    EXTFRAME_STR(__pyx_n_s_ValueError, "ValueError", 1),
    EXTFRAME_STR(__pyx_n_s_class, "__class__", 1),
    EXTFRAME_STR(__pyx_n_s_cline_in_traceback, "cline_in_traceback", 1),
    EXTFRAME_STR(__pyx_n_s_cls, "cls", 1),
    EXTFRAME_STR(__pyx_n_s_collections, "collections", 1),
    EXTFRAME_STR(__pyx_n_s_dct, "dct", 1),
    EXTFRAME_STR(__pyx_n_s_dict, "__dict__", 1),
    EXTFRAME_STR(__pyx_n_s_enum, "enum", 1),
    EXTFRAME_STR(__pyx_n_s_getstate, "__getstate__", 1),
    EXTFRAME_STR(__pyx_n_s_init, "__init__", 1),
    EXTFRAME_STR(__pyx_n_s_main, "__main__", 1),
    EXTFRAME_STR(__pyx_n_s_members, "__members__", 1),
    EXTFRAME_STR(__pyx_n_s_metaclass, "__metaclass__", 1),
    EXTFRAME_STR(__pyx_n_s_module, "__module__", 1),
    EXTFRAME_STR(__pyx_n_s_name_2, "name", 1),
    EXTFRAME_STR(__pyx_n_s_name, "__name__", 1),
    EXTFRAME_STR(__pyx_n_s_new, "__new__", 1),
    EXTFRAME_STR(__pyx_n_s_parents, "parents", 1),
    EXTFRAME_STR(__pyx_n_s_pickle, "pickle", 1),
    EXTFRAME_STR(__pyx_n_s_prepare, "__prepare__", 1),
    EXTFRAME_STR(__pyx_n_s_pyx_checksum, "__pyx_checksum", 1),
    EXTFRAME_STR(__pyx_n_s_pyx_state, "__pyx_state", 1),
    EXTFRAME_STR(__pyx_n_s_pyx_type, "__pyx_type", 1),
    EXTFRAME_STR(__pyx_n_s_pyx_unpickle___Pyx_EnumMeta, "__pyx_unpickle___Pyx_EnumMeta", 1),
    EXTFRAME_STR(__pyx_n_s_qualname, "__qualname__", 1),
    EXTFRAME_STR(__pyx_n_s_reduce, "__reduce__", 1),
    EXTFRAME_STR(__pyx_n_s_reduce_ext, "__reduce_ext__", 1),
    EXTFRAME_STR(__pyx_n_s_reduce_ex, "__reduce_ex__", 1),
    EXTFRAME_STR(__pyx_n_s_repr, "__repr__", 1),
    EXTFRAME_STR(__pyx_n_s_res, "res", 1),
    EXTFRAME_STR(__pyx_n_s_self, "self", 1),
    EXTFRAME_STR(__pyx_n_s_setstate, "__setstate__", 1),
    EXTFRAME_STR(__pyx_n_s_setstate_ext, "__setstate_ext__", 1),
    EXTFRAME_STR(__pyx_n_s_str, "__str__", 1),
    EXTFRAME_STR(__pyx_n_s_test, "__test__", 1),
    EXTFRAME_STR(__pyx_n_s_update, "update", 1),
    EXTFRAME_STR(__pyx_n_s_v, "v", 1),
    EXTFRAME_STR(__pyx_n_s_value, "value", 1),
    EXTFRAME_STR(__pyx_n_s_values, "values", 1),
    {nullptr, nullptr, 0, nullptr, 0, 0, 0},
};

EXTFRAME_MODULE_INFO(Months, "velmor.tradingday.Enums.Months", "velmor/tradingday/Enums/Months", __pyx_string_tab,
                     __pyx_module_is_main_velmor__tradingday__Enums__Months);

// The layout checksum that tags the pickled form of metaclass instances.
static PyObject* __pyx_int_222419149;

static int __Pyx_InitGlobals() {
  if (__Pyx_InitStrings(__pyx_string_tab) < 0) return -1;
  extframe::set_static(__pyx_int_222419149, PyLong_FromLong(222419149L));
  return __pyx_int_222419149 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Cached builtins and constants

static PyObject* __pyx_builtin_ValueError;

static void __Pyx_InitCachedBuiltins() {
  extframe::step_static(__pyx_builtin_ValueError, __Pyx_GetBuiltinName(__pyx_n_s_ValueError));
}

// The code objects of the fallback base's methods, and the defaults of __new__.
static PyObject* __pyx_codeobj_new;
static PyObject* __pyx_codeobj_repr;
static PyObject* __pyx_codeobj_str;
static PyObject* __pyx_tuple_defaults_new;

static PyObject* method_code(int argcount, std::initializer_list<PyObject*> varnames, PyObject* name,
                             int line) {
  Ref names = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(varnames.size())));
  if (!names) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject* v : varnames) {
    Py_INCREF(v);
    PyTuple_SET_ITEM(names.get(), i++, v);
  }
  return reinterpret_cast<PyObject*>(extframe::compat::new_code(
      argcount, static_cast<int>(varnames.size()), CO_OPTIMIZED | CO_NEWLOCALS, names.get(),
      __pyx_kp_s_stringsource, name, line));
}

static void __Pyx_InitCachedConstants() {
  using extframe::step_static;
  step_static(__pyx_codeobj_new,
              method_code(3, {__pyx_n_s_cls, __pyx_n_s_value, __pyx_n_s_name_2, __pyx_n_s_v, __pyx_n_s_res},
                          __pyx_n_s_new, 28));
  step_static(__pyx_tuple_defaults_new, PyTuple_Pack(1, Py_None));
  step_static(__pyx_codeobj_repr, method_code(1, {__pyx_n_s_self}, __pyx_n_s_repr, 39));
  step_static(__pyx_codeobj_str, method_code(1, {__pyx_n_s_self}, __pyx_n_s_str, 41));
}

// ---------------------------------------------------------------------------
// Module statics: objects the body needs that are never namespace entries.

static PyObject* __Pyx_OrderedDict;
static PyObject* __Pyx_EnumBase;
static PyObject* __Pyx_globals;

static void __Pyx_modinit_global_init_code() {
  for (PyObject** slot : {&__Pyx_OrderedDict, &__Pyx_EnumBase, &__Pyx_globals}) {
    Py_INCREF(Py_None);
    extframe::set_static(*slot, Py_None);
  }
}

// ---------------------------------------------------------------------------
// The fallback enumeration metaclass __Pyx_EnumMeta

static PyTypeObject* __pyx_ptype___Pyx_EnumMeta;  // set once the type is ready for pickling

static PyObject* type_obj(PyTypeObject* t) { return reinterpret_cast<PyObject*>(t); }

static const char kMetaInit[] = "EnumBase.__Pyx_EnumMeta.__init__";
static const char kMetaIter[] = "EnumBase.__Pyx_EnumMeta.__iter__";
static const char kMetaGetItem[] = "EnumBase.__Pyx_EnumMeta.__getitem__";
static const char kMetaReduce[] = "EnumBase.__Pyx_EnumMeta.__reduce_ext__";
static const char kMetaSetState[] = "EnumBase.__Pyx_EnumMeta.__setstate_ext__";

static void meta_dealloc(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  if (PyType_HasFeature(t, Py_TPFLAGS_HAVE_FINALIZE) && t->tp_finalize && !extframe::compat::gc_finalized(o)) {
    if (PyObject_CallFinalizerFromDealloc(o)) return;  // resurrected
  }
  // type's own release expects an object the collector tracks.
  PyObject_GC_UnTrack(o);
  PyObject_GC_Track(o);
  PyType_Type.tp_dealloc(o);
}

static PyObject* meta_getitem(PyObject* cls, PyObject* name) {
  return extframe::guard_object(kMetaGetItem, [&] {
    Ref members = own(__Pyx_PyObject_GetAttrStr(cls, __pyx_n_s_members), at(22));
    PyObject* m = members.get();
    // The slot tables live in the type, and name's __index__ can reassign
    // m.__class__ and free a heap type: the type is held while they are used.
    const Ref m_type = Ref::borrow(type_obj(Py_TYPE(m)));
    // A class can be (in a cycle) its own members object: the subscript below
    // would then call this function again with no interpreter call between.
    const extframe::RecursionScope scope(" in __getitem__");
    fail_if(!scope.entered(), at(22));
    PyMappingMethods* mp = Py_TYPE(m)->tp_as_mapping;
    if (mp && mp->mp_subscript) return own(mp->mp_subscript(m, name), at(22)).release();
    PySequenceMethods* sq = Py_TYPE(m)->tp_as_sequence;
    if (!sq || !sq->sq_item) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(m)->tp_name);
      extframe::fail(at(22), std::source_location::current());
    }
    // Overflow becomes IndexError "cannot fit '%.200s' into an index-sized integer".
    Py_ssize_t i = PyNumber_AsSsize_t(name, PyExc_IndexError);
    fail_if(i == -1 && PyErr_Occurred(), at(22));
    if (i < 0 && sq->sq_length) {
      const Py_ssize_t n = sq->sq_length(m);
      if (n >= 0) {
        i += n;
      } else {
        fail_if(!PyErr_ExceptionMatches(PyExc_OverflowError), at(22));
        PyErr_Clear();
      }
    }
    return own(sq->sq_item(m, i), at(22)).release();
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

static PyObject* meta_iter(PyObject* cls) {
  return extframe::guard_object(kMetaIter, [&] {
    Ref members = own(__Pyx_PyObject_GetAttrStr(cls, __pyx_n_s_members), at(20));
    Ref values = own(__Pyx_PyObject_GetAttrStr(members.get(), __pyx_n_s_values), at(20));
    Ref listing = own(PyObject_Call(values.get(), extframe::empty_tuple, nullptr), at(20));
    return own(PyObject_GetIter(listing.get()), at(20)).release();
  });
}

static PyObject** const kInitParams[] = {&__pyx_n_s_name_2, &__pyx_n_s_parents, &__pyx_n_s_dct};
static const extframe::Signature kInitSignature{"__init__", kInitParams, 3, 3};

static int meta_init(PyObject* cls, PyObject* args, PyObject* kwds) {
  return extframe::guard_status(kMetaInit, [&] {
    PyObject* values[3] = {nullptr, nullptr, nullptr};
    Ref held[3];
    ok(extframe::bind_arguments(kInitSignature, args, kwds, values, held), at(16));
    Ref type_init = own(__Pyx_PyObject_GetAttrStr(type_obj(&PyType_Type), __pyx_n_s_init), at(17));
    Ref init_args = own(PyTuple_Pack(4, cls, values[0], values[1], values[2]), at(17));
    own(PyObject_Call(type_init.get(), init_args.get(), nullptr), at(17));
    const Ref ordered_dict = Ref::borrow(__Pyx_OrderedDict);
    Ref members = own(PyObject_Call(ordered_dict.get(), extframe::empty_tuple, nullptr), at(18));
    ok(PyObject_SetAttr(cls, __pyx_n_s_members, members.get()), at(18));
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
  return extframe::guard_object(kMetaReduce, [&] {
    // Taken before any lookup: the lookups below can run code that changes
    // self.__class__ and drops the last reference to the type the pickled
    // form names.
    const Ref type = Ref::borrow(type_obj(Py_TYPE(self)));
    Ref state = Ref::borrow(extframe::empty_tuple);
    Ref dict = Ref::steal(__Pyx_PyObject_GetAttrStr(self, __pyx_n_s_dict));
    if (!dict) {
      fail_if(!PyErr_ExceptionMatches(PyExc_AttributeError), at(6));
      PyErr_Clear();
      dict = Ref::borrow(Py_None);
    }
    if (dict.get() != Py_None) {
      Ref one = own(PyTuple_Pack(1, dict.get()), at(8));
      state = own(PyNumber_InPlaceAdd(state.get(), one.get()), at(8));
      Ref f = own(extframe::get_module_global(__pyx_n_s_pyx_unpickle___Pyx_EnumMeta, reduce_slot_with_state), at(13));
      Ref f_args = own(PyTuple_Pack(3, type.get(), __pyx_int_222419149, Py_None), at(13));
      return own(PyTuple_Pack(3, f.get(), f_args.get(), state.get()), at(13)).release();
    }
    Ref f = own(extframe::get_module_global(__pyx_n_s_pyx_unpickle___Pyx_EnumMeta, reduce_slot_without_state), at(15));
    Ref f_args = own(PyTuple_Pack(3, type.get(), __pyx_int_222419149, state.get()), at(15));
    return own(PyTuple_Pack(2, f.get(), f_args.get()), at(15)).release();
  });
}

static void raise_expected(const char* expected, PyObject* got, int line) {
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", expected, Py_TYPE(got)->tp_name);
  extframe::fail(at(line), std::source_location::current());
}

// The state-restore step shared by __setstate__ and the reconstruction function.
static PyObject* __pyx_unpickle___Pyx_EnumMeta__set_state(PyObject* result, PyObject* state) {
  return extframe::guard_object("EnumBase.__pyx_unpickle___Pyx_EnumMeta__set_state", [&] {
    if (state == Py_None) {
      PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
      extframe::fail(at(12), std::source_location::current());
    }
    if (PyTuple_GET_SIZE(state) > 0) {
      const Ref first = Ref::borrow(PyTuple_GET_ITEM(state, 0));
      Ref probe = Ref::steal(__Pyx_PyObject_GetAttrStr(result, __pyx_n_s_dict));
      if (!probe) {
        PyErr_Clear();
      } else {
        probe = Ref();
        Ref dict = own(__Pyx_PyObject_GetAttrStr(result, __pyx_n_s_dict), at(13));
        Ref update = own(__Pyx_PyObject_GetAttrStr(dict.get(), __pyx_n_s_update), at(13));
        own(PyObject_CallFunctionObjArgs(update.get(), first.get(), nullptr), at(13));
      }
    }
    Py_INCREF(Py_None);
    return Py_None;
  });
}

static PyObject* meta_setstate(PyObject* self, PyObject* state) {
  return extframe::guard_object(kMetaSetState, [&] {
    if (state != Py_None && !PyTuple_CheckExact(state)) raise_expected("tuple", state, 17);
    own(__pyx_unpickle___Pyx_EnumMeta__set_state(self, state), at(17));
    Py_INCREF(Py_None);
    return Py_None;
  });
}

static PyMethodDef __pyx_methods___Pyx_EnumMeta[] = {
    {"__reduce_ext__", reinterpret_cast<PyCFunction>(meta_reduce), METH_NOARGS, nullptr},
    {"__setstate_ext__", reinterpret_cast<PyCFunction>(meta_setstate), METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

static PySequenceMethods __pyx_tp_as_sequence___Pyx_EnumMeta = {.sq_item = meta_sq_item};
static PyMappingMethods __pyx_tp_as_mapping___Pyx_EnumMeta = {.mp_subscript = meta_getitem};

// Its base, type, is set just before the type is readied.
static PyTypeObject __pyx_type___Pyx_EnumMeta = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "velmor.tradingday.Enums.Months.__Pyx_EnumMeta",
    .tp_basicsize = sizeof(PyHeapTypeObject),
    .tp_itemsize = 0,
    .tp_dealloc = meta_dealloc,
    .tp_as_sequence = &__pyx_tp_as_sequence___Pyx_EnumMeta,
    .tp_as_mapping = &__pyx_tp_as_mapping___Pyx_EnumMeta,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_traverse = meta_traverse,
    .tp_clear = meta_clear,
    .tp_iter = meta_iter,
    .tp_methods = __pyx_methods___Pyx_EnumMeta,
    .tp_init = meta_init,
    .tp_new = meta_new,
};

static void __Pyx_modinit_type_init_code() {
  using extframe::step;
  __pyx_type___Pyx_EnumMeta.tp_base = &PyType_Type;
  step(PyType_Ready(&__pyx_type___Pyx_EnumMeta));
  step(__Pyx_setup_reduce(type_obj(&__pyx_type___Pyx_EnumMeta)));
  __pyx_ptype___Pyx_EnumMeta = &__pyx_type___Pyx_EnumMeta;
}

// ---------------------------------------------------------------------------
// The fallback base __Pyx_EnumBase: its methods, then its creation.

static PyObject** const kNewParams[] = {&__pyx_n_s_cls, &__pyx_n_s_value, &__pyx_n_s_name_2};
static const extframe::Signature kNewSignature{"__new__", kNewParams, 3, 2};

static PyObject* format_unknown_value(PyObject* value) {
  // Held: formatting runs value's own __str__ (or __rmod__).
  const Ref format = Ref::borrow(__pyx_kp_s_unknown_enum_value);
  // A str subclass takes part in the formatting through its own %.
  if (PyUnicode_Check(value) && !PyUnicode_CheckExact(value))
    return PyNumber_Remainder(format.get(), value);
  return PyUnicode_Format(format.get(), value);
}

static int truth_of(PyObject* o) {
  if (o == Py_True) return 1;
  if (o == Py_False || o == Py_None) return 0;
  return PyObject_IsTrue(o);
}

static PyObject* base_new(PyObject*, PyObject* args, PyObject* kwds) {
  return extframe::guard_object("EnumBase.__Pyx_EnumBase.__new__", [&] {
    PyObject* values[3] = {nullptr, nullptr, Py_None};
    Ref held[3];
    ok(extframe::bind_arguments(kNewSignature, args, kwds, values, held), at(28));
    PyObject *cls = values[0], *value = values[1], *name = values[2];
    {
      // The first member equal to value, in insertion order.
      Ref it = own(PyObject_GetIter(cls), at(29));
      while (Ref v = Ref::steal(PyIter_Next(it.get()))) {
        Ref eq = own(PyObject_RichCompare(v.get(), value, Py_EQ), at(30));
        const int same = truth_of(eq.get());
        ok(same, at(30));
        if (same) return v.release();
      }
      fail_if(PyErr_Occurred() != nullptr, at(29));
    }
    if (name == Py_None) {
      Ref message = own(format_unknown_value(value), at(33));
      const Ref value_error = Ref::borrow(__pyx_builtin_ValueError);
      Ref error = own(PyObject_CallFunctionObjArgs(value_error.get(), message.get(), nullptr), at(33));
      __Pyx_Raise(error.get());
      extframe::fail(at(33), std::source_location::current());
    }
    Ref int_new = own(__Pyx_PyObject_GetAttrStr(type_obj(&PyLong_Type), __pyx_n_s_new), at(34));
    Ref res = own(PyObject_CallFunctionObjArgs(int_new.get(), cls, value, nullptr), at(34));
    ok(PyObject_SetAttr(res.get(), __pyx_n_s_name_2, name), at(35));
    ok(PyObject_SetAttr(cls, name, res.get()), at(36));
    Ref members = own(__Pyx_PyObject_GetAttrStr(cls, __pyx_n_s_members), at(37));
    ok(PyObject_SetItem(members.get(), name, res.get()), at(37));
    return res.release();
  });
}

// "<Class.name: value>" or "Class.name".
static PyObject* format_member(PyObject* self, PyObject* format_static, bool with_value, int line) {
  // Held: the lookups and the formatting run arbitrary code.
  const Ref format = Ref::borrow(format_static);
  Ref klass = own(__Pyx_PyObject_GetAttrStr(self, __pyx_n_s_class), at(line));
  Ref class_name = own(__Pyx_PyObject_GetAttrStr(klass.get(), __pyx_n_s_name), at(line));
  Ref member_name = own(__Pyx_PyObject_GetAttrStr(self, __pyx_n_s_name_2), at(line));
  Ref args = own(with_value ? PyTuple_Pack(3, class_name.get(), member_name.get(), self)
                            : PyTuple_Pack(2, class_name.get(), member_name.get()),
                 at(line));
  return own(PyUnicode_Format(format.get(), args.get()), at(line)).release();
}

static PyObject* base_repr(PyObject*, PyObject* self) {
  return extframe::guard_object("EnumBase.__Pyx_EnumBase.__repr__",
                                [&] { return format_member(self, __pyx_kp_s_repr_format, true, 40); });
}

static PyObject* base_str(PyObject*, PyObject* self) {
  return extframe::guard_object("EnumBase.__Pyx_EnumBase.__str__",
                                [&] { return format_member(self, __pyx_kp_s_str_format, false, 42); });
}

static PyMethodDef __pyx_mdef_new = {"__new__", reinterpret_cast<PyCFunction>(base_new),
                                     METH_VARARGS | METH_KEYWORDS, nullptr};
static PyMethodDef __pyx_mdef_repr = {"__repr__", reinterpret_cast<PyCFunction>(base_repr), METH_O, nullptr};
static PyMethodDef __pyx_mdef_str = {"__str__", reinterpret_cast<PyCFunction>(base_str), METH_O, nullptr};

// The most derived metaclass of the bases' types: borrowed, or null with TypeError.
static PyObject* calculate_metaclass(PyObject* bases) {
  PyTypeObject* winner = nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(bases); ++i) {
    PyTypeObject* t = Py_TYPE(PyTuple_GET_ITEM(bases, i));
    if (!winner || PyType_IsSubtype(winner, t)) {
      if (!winner) winner = t;
      continue;
    }
    if (PyType_IsSubtype(t, winner)) {
      winner = t;
      continue;
    }
    PyErr_SetString(PyExc_TypeError,
                    "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
                    "subclass of the metaclasses of all its bases");
    return nullptr;
  }
  return type_obj(winner ? winner : &PyType_Type);
}

static PyObject* prepare_namespace(PyObject* metaclass, PyObject* name, PyObject* bases) {
  Ref prepare = Ref::steal(__Pyx_PyObject_GetAttrStr(metaclass, __pyx_n_s_prepare));
  if (!prepare) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    return PyDict_New();
  }
  Ref args = Ref::steal(PyTuple_Pack(2, name, bases));
  if (!args) return nullptr;
  return PyObject_Call(prepare.get(), args.get(), nullptr);
}

static int store_in_namespace(PyObject* ns, PyObject* key, PyObject* value) {
  if (PyDict_CheckExact(ns)) return extframe::compat::dict_set_known_hash(ns, key, value);
  return PyObject_SetItem(ns, key, value);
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
    {&__pyx_mdef_new, extframe::kStaticMethod, &__pyx_n_s_Pyx_EnumBase___new, &__pyx_codeobj_new,
     &__pyx_tuple_defaults_new, &__pyx_n_s_new, 28},
    {&__pyx_mdef_repr, 0, &__pyx_n_s_Pyx_EnumBase___repr, &__pyx_codeobj_repr, nullptr, &__pyx_n_s_repr, 39},
    {&__pyx_mdef_str, 0, &__pyx_n_s_Pyx_EnumBase___str, &__pyx_codeobj_str, nullptr, &__pyx_n_s_str, 41},
};

static void create_enum_base() {
  Ref bases = own(PyTuple_Pack(1, type_obj(&PyLong_Type)), at(26));
  const Ref metaclass = Ref::borrow(calculate_metaclass(bases.get()));
  fail_if(!metaclass, at(26));
  Ref ns = own(prepare_namespace(metaclass.get(), __pyx_n_s_Pyx_EnumBase, bases.get()), at(26));
  ok(PyObject_SetItem(ns.get(), __pyx_n_s_module, __pyx_n_s_EnumBase), at(26));
  ok(PyObject_SetItem(ns.get(), __pyx_n_s_qualname, __pyx_n_s_Pyx_EnumBase), at(26));
  ok(store_in_namespace(ns.get(), __pyx_n_s_metaclass, type_obj(&__pyx_type___Pyx_EnumMeta)), at(27));
  for (const BaseMethod& m : kBaseMethods) {
    Ref f = own(extframe::new_function(m.def, m.flags, *m.qualname, __pyx_n_s_EnumBase,
                                       extframe::module_dict, *m.code),
                at(m.line));
    if (m.defaults) ok(extframe::set_defaults(f.get(), *m.defaults), at(m.line));
    ok(store_in_namespace(ns.get(), *m.key, f.get()), at(m.line));
  }
  Ref chosen = Ref::steal(PyObject_GetItem(ns.get(), __pyx_n_s_metaclass));
  if (!chosen) {
    fail_if(!PyErr_ExceptionMatches(PyExc_KeyError), at(26));
    PyErr_Clear();
    chosen = Ref::borrow(metaclass.get());
  }
  Ref args = own(PyTuple_Pack(3, __pyx_n_s_Pyx_EnumBase, bases.get(), ns.get()), at(26));
  Ref cls = own(PyObject_Call(chosen.get(), args.get(), nullptr), at(26));
  extframe::set_static(__Pyx_EnumBase, cls.release());
}

// ---------------------------------------------------------------------------
// The reconstruction function __pyx_unpickle___Pyx_EnumMeta

static PyObject** const kUnpickleParams[] = {&__pyx_n_s_pyx_type, &__pyx_n_s_pyx_checksum,
                                             &__pyx_n_s_pyx_state};
static const extframe::Signature kUnpickleSignature{"__pyx_unpickle___Pyx_EnumMeta", kUnpickleParams, 3, 3};
static constexpr std::int64_t kLayoutChecksum = 222419149;

static PyObject* __pyx_unpickle___Pyx_EnumMeta(PyObject*, PyObject* args, PyObject* kwds) {
  return extframe::guard_object("EnumBase.__pyx_unpickle___Pyx_EnumMeta", [&] {
    PyObject* values[3] = {nullptr, nullptr, nullptr};
    Ref held[3];
    ok(extframe::bind_arguments(kUnpickleSignature, args, kwds, values, held), at(1));
    PyObject *type = values[0], *state = values[2];
    const std::int64_t checksum = __Pyx_PyInt_As_int64(values[1]);
    fail_if(checksum == -1 && PyErr_Occurred(), at(1));
    if (checksum != kLayoutChecksum) {
      Ref pickle_error = own(extframe::import_from(__pyx_n_s_pickle, __pyx_n_s_PickleError), at(5));
      Ref received = own(PyLong_FromLongLong(checksum), at(6));
      Ref message = own(PyUnicode_Format(__pyx_kp_s_incompatible_checksums, received.get()), at(6));
      Ref error = own(PyObject_CallFunctionObjArgs(pickle_error.get(), message.get(), nullptr), at(6));
      __Pyx_Raise(error.get());
      extframe::fail(at(6), std::source_location::current());
    }
    Ref meta_new = own(__Pyx_PyObject_GetAttrStr(type_obj(__pyx_ptype___Pyx_EnumMeta), __pyx_n_s_new), at(7));
    Ref result = own(PyObject_CallFunctionObjArgs(meta_new.get(), type, nullptr), at(7));
    if (state != Py_None) {
      if (!PyTuple_CheckExact(state)) raise_expected("tuple", state, 9);
      own(__pyx_unpickle___Pyx_EnumMeta__set_state(result.get(), state), at(9));
    }
    return result.release();
  });
}

static PyMethodDef __pyx_mdef_unpickle = {"__pyx_unpickle___Pyx_EnumMeta",
                                          reinterpret_cast<PyCFunction>(__pyx_unpickle___Pyx_EnumMeta),
                                          METH_VARARGS | METH_KEYWORDS, nullptr};

static void publish_unpickle() {
  Ref f = own(PyCFunction_NewEx(&__pyx_mdef_unpickle, nullptr, __pyx_n_s_EnumBase), at(1));
  const Ref globals = Ref::borrow(extframe::module_dict);
  ok(PyDict_SetItem(globals.get(), __pyx_n_s_pyx_unpickle___Pyx_EnumMeta, f.get()), at(1));
}

// ---------------------------------------------------------------------------
// The month table: one row per member, in member order. A failure making the
// pair of row k (k from 1) reports line 53 + k, publishing it line 66 + k.

struct Month {
  PyObject* const* name;
  long value;
};

static const Month kMonths[] = {
    {&__pyx_n_s_January, 1}, {&__pyx_n_s_February, 2}, {&__pyx_n_s_March, 3},
    {&__pyx_n_s_April, 4},   {&__pyx_n_s_May, 5},       {&__pyx_n_s_June, 6},
    {&__pyx_n_s_July, 7},    {&__pyx_n_s_August, 8},    {&__pyx_n_s_September, 9},
    {&__pyx_n_s_October, 10}, {&__pyx_n_s_November, 11}, {&__pyx_n_s_December, 12},
};
static constexpr int kMonthCount = sizeof(kMonths) / sizeof(kMonths[0]);
static constexpr int kClassLine = 53;
static constexpr int kPublishLine = 66;

// One lookup cache slot per publication site.
static extframe::GlobalSlot publish_slots[kMonthCount];

// ---------------------------------------------------------------------------
// The module body

// Ordered-mapping import (line 10) and base rebinding (line 45).
static void import_into(PyObject*& slot, PyObject* module_name, PyObject* name, int line) {
  Ref value = own(extframe::import_from(module_name, name), at(line));
  extframe::set_static(slot, value.release());
}

static void take_globals() {
  Ref globals = own(__Pyx_Globals(), at(50));
  if (globals.get() != Py_None && !PyDict_CheckExact(globals.get())) {
    PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "dict", Py_TYPE(globals.get())->tp_name);
    extframe::fail(at(50), std::source_location::current());
  }
  extframe::set_static(__Pyx_globals, globals.release());
}

static void create_months() {
  Ref pairs = own(PyList_New(kMonthCount), at(kClassLine));
  for (int k = 0; k < kMonthCount; ++k) {
    const int line = kClassLine + 1 + k;
    Ref value = own(PyLong_FromLong(kMonths[k].value), at(line));
    Ref pair = own(PyTuple_New(2), at(line));
    Py_INCREF(*kMonths[k].name);
    PyTuple_SET_ITEM(pair.get(), 0, *kMonths[k].name);
    PyTuple_SET_ITEM(pair.get(), 1, value.release());
    PyList_SET_ITEM(pairs.get(), k, pair.release());
  }
  // Each call builds its positional tuple and goes through PyObject_Call.
  // The statics are held across the calls, whose code could replace them.
  const Ref ordered_dict = Ref::borrow(__Pyx_OrderedDict);
  const Ref enum_base = Ref::borrow(__Pyx_EnumBase);
  Ref mapping = own(PyObject_CallFunctionObjArgs(ordered_dict.get(), pairs.get(), nullptr), at(kClassLine));
  pairs = Ref();
  Ref months = own(PyObject_CallFunctionObjArgs(enum_base.get(), __pyx_n_s_Months, mapping.get(), nullptr),
                   at(kClassLine));
  mapping = Ref();
  // Created without a module name, the enumeration machinery would name the
  // importing frame's module, and no member could be pickled by reference.
  if (PyType_Check(months.get())) {
    Ref module_name = own(PyUnicode_FromString(extframe::this_module.dotted), at(kClassLine));
    ok(PyObject_SetAttr(months.get(), __pyx_n_s_module, module_name.get()), at(kClassLine));
  }
  const Ref globals = Ref::borrow(extframe::module_dict);
  ok(PyDict_SetItem(globals.get(), __pyx_n_s_Months, months.get()), at(kClassLine));
}

static void publish_members() {
  for (int k = 0; k < kMonthCount; ++k) {
    const int line = kPublishLine + 1 + k;
    PyObject* name = *kMonths[k].name;
    Ref member;
    {
      Ref months = own(extframe::get_module_global(__pyx_n_s_Months, publish_slots[k]), at(line));
      member = own(__Pyx_PyObject_GetAttrStr(months.get(), name), at(line));
    }
    // Held: the store compares name with the keys, and a key's __eq__ could
    // replace the static.
    const Ref globals = Ref::borrow(__Pyx_globals);
    if (globals.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      extframe::fail(at(line), std::source_location::current());
    }
    ok(PyDict_SetItem(globals.get(), name, member.get()), at(line));
  }
}

// ---------------------------------------------------------------------------
// The exec phase

static int __pyx_pymod_exec_Months(PyObject* module) {
  using namespace extframe;
  return exec_phase(module, [module] {
    step(__Pyx_check_binary_version());
    step(create_empty_tuple());
    step(create_empty_bytes());
    step(fetch_function_type());
    record_module(module);
    step(take_module_dict());
    step(take_builtins());
    step(take_runtime());
    step(set_builtins_attr());
    step(__Pyx_InitGlobals());
    step(name_main_if_flagged());
    step(register_module());
    __Pyx_InitCachedBuiltins();
    __Pyx_InitCachedConstants();
    __Pyx_modinit_global_init_code();
    __Pyx_modinit_type_init_code();
    step(set_test_dict());
    import_into(__Pyx_OrderedDict, __pyx_n_s_collections, __pyx_n_s_OrderedDict, 10);
    create_enum_base();
    import_into(__Pyx_EnumBase, __pyx_n_s_enum, __pyx_n_s_IntEnum, 45);
    publish_unpickle();
    take_globals();
    create_months();
    publish_members();
  });
}

EXTFRAME_MODULE(Months, __pyx_pymod_exec_Months)
