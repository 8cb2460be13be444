// velmor.tradingday.Enums.Months: the calendar months as the IntEnum `Months`,
// each member also bound as a module global of its own name. On the way the
// module builds its fallback enumeration metaclass and base.
// The file reads in the order the import runs it.
#include <Python.h>

#include "extframe/exec_steps.hpp"
#include "extframe/lookup.hpp"
#include "extframe/module_ops.hpp"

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
    *__pyx_n_s_getstate_name, *__pyx_n_s_init, *__pyx_n_s_members, *__pyx_n_s_metaclass,
    *__pyx_n_s_module, *__pyx_n_s_name_2, *__pyx_n_s_new, *__pyx_n_s_parents, *__pyx_n_s_pickle,
    *__pyx_n_s_prepare, *__pyx_n_s_pyx_checksum, *__pyx_n_s_pyx_state, *__pyx_n_s_pyx_type,
    *__pyx_n_s_pyx_unpickle___Pyx_EnumMeta, *__pyx_n_s_qualname, *__pyx_n_s_reduce_name,
    *__pyx_n_s_reduce_ex_name, *__pyx_n_s_reduce_ext_name, *__pyx_n_s_repr, *__pyx_n_s_res,
    *__pyx_n_s_self, *__pyx_n_s_setstate_name, *__pyx_n_s_setstate_ext_name, *__pyx_n_s_str,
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
    EXTFRAME_STR(__pyx_n_s_getstate_name, "__getstate__", 1),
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
    EXTFRAME_STR(__pyx_n_s_reduce_name, "__reduce__", 1),
    EXTFRAME_STR(__pyx_n_s_reduce_ext_name, "__reduce_ext__", 1),
    EXTFRAME_STR(__pyx_n_s_reduce_ex_name, "__reduce_ex__", 1),
    EXTFRAME_STR(__pyx_n_s_repr, "__repr__", 1),
    EXTFRAME_STR(__pyx_n_s_res, "res", 1),
    EXTFRAME_STR(__pyx_n_s_self, "self", 1),
    EXTFRAME_STR(__pyx_n_s_setstate_name, "__setstate__", 1),
    EXTFRAME_STR(__pyx_n_s_setstate_ext_name, "__setstate_ext__", 1),
    EXTFRAME_STR(__pyx_n_s_str, "__str__", 1),
    EXTFRAME_STR(__pyx_n_s_test, "__test__", 1),
    EXTFRAME_STR(__pyx_n_s_update, "update", 1),
    EXTFRAME_STR(__pyx_n_s_v, "v", 1),
    EXTFRAME_STR(__pyx_n_s_value, "value", 1),
    EXTFRAME_STR(__pyx_n_s_values, "values", 1),
    {nullptr, nullptr, 0, nullptr, 0, 0, 0},
};

const extframe::ModuleInfo extframe::this_module = {
    "Months",
    "velmor.tradingday.Enums.Months",
    "velmor/tradingday/Enums/Months",
    "velmor/tradingday/Enums/Months.cpp",
    "init velmor.tradingday.Enums.Months",
    __pyx_string_tab,
    &__pyx_module_is_main_velmor__tradingday__Enums__Months,
};

// The layout checksum that tags the pickled form of metaclass instances.
static PyObject* __pyx_int_222419149;

static int __Pyx_InitGlobals() {
  if (__Pyx_InitStrings(__pyx_string_tab) < 0) return -1;
  extframe::set_static(__pyx_int_222419149, PyLong_FromLong(222419149L));
  return __pyx_int_222419149 ? 0 : -1;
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

static PyObject* call_positional(PyObject* callable, Ref args, int line) {
  return own(PyObject_Call(callable, args.get(), nullptr), at(line)).release();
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
  Ref od_args = own(PyTuple_Pack(1, pairs.get()), at(kClassLine));
  pairs = Ref();
  Ref mapping = Ref::steal(call_positional(__Pyx_OrderedDict, std::move(od_args), kClassLine));
  Ref args = own(PyTuple_Pack(2, __pyx_n_s_Months, mapping.get()), at(kClassLine));
  mapping = Ref();
  Ref months = Ref::steal(call_positional(__Pyx_EnumBase, std::move(args), kClassLine));
  // Created without a module name, the enumeration machinery would name the
  // importing frame's module, and no member could be pickled by reference.
  if (PyType_Check(months.get())) {
    Ref module_name = own(PyUnicode_FromString(extframe::this_module.dotted), at(kClassLine));
    ok(PyObject_SetAttr(months.get(), __pyx_n_s_module, module_name.get()), at(kClassLine));
  }
  ok(PyDict_SetItem(extframe::module_dict, __pyx_n_s_Months, months.get()), at(kClassLine));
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
    if (__Pyx_globals == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      extframe::fail(at(line), std::source_location::current());
    }
    ok(PyDict_SetItem(__Pyx_globals, name, member.get()), at(line));
  }
}

// ---------------------------------------------------------------------------
// The exec phase

static int __pyx_pymod_exec_Months(PyObject* module) {
  using namespace extframe;
  if (const int r = exec_reentry(module); r != kProceed) return r;
  try {
    step(__Pyx_check_binary_version());
    step(create_empty_tuple());
    step(create_empty_bytes());
    // shared function-object type: fetched here
    record_module(module);
    step(take_module_dict());
    step(take_builtins());
    step(take_runtime());
    step(set_builtins_attr());
    step(__Pyx_InitGlobals());
    step(name_main_if_flagged());
    step(register_module());
    // cached builtins and cached constants: made here
    __Pyx_modinit_global_init_code();
    // type initialisation of __Pyx_EnumMeta: here
    step(set_test_dict());
    import_into(__Pyx_OrderedDict, __pyx_n_s_collections, __pyx_n_s_OrderedDict, 10);
    // the fallback base __Pyx_EnumBase: built here
    import_into(__Pyx_EnumBase, __pyx_n_s_enum, __pyx_n_s_IntEnum, 45);
    // __pyx_unpickle___Pyx_EnumMeta: published here
    take_globals();
    create_months();
    publish_members();
    return exec_success();
  } catch (const Failure& f) {
    return exec_failure(f);
  }
}

static PyModuleDef_Slot __pyx_moduledef_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(__pyx_pymod_create)},
    {Py_mod_exec, reinterpret_cast<void*>(__pyx_pymod_exec_Months)},
    {0, nullptr},
};

static PyMethodDef __pyx_methods[] = {{nullptr, nullptr, 0, nullptr}};

static PyModuleDef __pyx_moduledef = {
    PyModuleDef_HEAD_INIT, "Months", nullptr, 0, __pyx_methods, __pyx_moduledef_slots,
    nullptr, nullptr, nullptr,
};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_Months() {
  return PyModuleDef_Init(&__pyx_moduledef);
}
