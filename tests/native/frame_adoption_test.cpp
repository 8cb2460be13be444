// Which registered type a library adopts as the shared function type: only
// one that is plainly a registration of the definition it carries itself,
// though each library has its own copy of the slot functions.
#include <Python.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "extframe/base/ref.hpp"
#include "extframe/types/function.hpp"
#include "extframe/types/registry.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

using extframe::Ref;
using pycheck::take_error;

namespace {

PyObject* call_a(PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* call_b(PyObject*, PyObject*, PyObject*) { Py_RETURN_TRUE; }
int traverse_a(PyObject*, visitproc, void*) { return 0; }
int traverse_b(PyObject*, visitproc, void*) { return 0; }

// The definition a library would carry, with its own slot functions.
PyTypeObject* definition(const std::string& name, ternaryfunc call, traverseproc traverse) {
  static const PyTypeObject proto = {PyVarObject_HEAD_INIT(nullptr, 0)};
  auto* t = new PyTypeObject(proto);
  t->tp_name = (new std::string(name))->c_str();
  t->tp_basicsize = sizeof(extframe::FunctionObject);
  t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t->tp_call = call;
  t->tp_traverse = traverse;
  t->tp_dealloc = [](PyObject* o) { PyObject_GC_Del(o); };
  t->tp_dictoffset = offsetof(extframe::FunctionObject, dict);
  t->tp_weaklistoffset = offsetof(extframe::FunctionObject, weakreflist);
  return t;
}

struct Row {
  const char* label;
  void (*change)(PyTypeObject*);  // what the registered type does differently
  const char* differs;            // null: adopted
  // Made once the type is ready: from 3.12 the interpreter refuses to ready
  // a collected type without a traverse function, so only a registration
  // changed afterwards can lack one.
  bool after_ready = false;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.label; }

class Adopts : public testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(frame_fixture::init(), 0) << take_error(); }
};

TEST_P(Adopts, OnlyARegistrationOfItsOwnDefinition) {
  const Row& r = GetParam();
  const std::string name = std::string("adopt_") + r.label;
  PyTypeObject* registered = definition(name, call_b, traverse_b);
  if (r.change && !r.after_ready) r.change(registered);
  Ref first = Ref::steal(reinterpret_cast<PyObject*>(pycheck::ref(extframe::fetch_common_type(registered))));
  ASSERT_EQ(first.get(), reinterpret_cast<PyObject*>(registered)) << take_error();
  if (r.change && r.after_ready) r.change(registered);
  // Under the name the other library asks for, whatever its own name says.
  ASSERT_EQ(PyObject_SetAttrString(PyImport_AddModule(extframe::kSharedRegistry), name.c_str(), first.get()), 0);

  Ref got = Ref::steal(reinterpret_cast<PyObject*>(pycheck::ref(extframe::fetch_common_type(definition(name, call_a, traverse_a)))));
  if (!r.differs) {
    EXPECT_EQ(got.get(), first.get()) << take_error();
  } else {
    EXPECT_FALSE(got);
    EXPECT_EQ(take_error(), "TypeError: Shared type " + name + " has the wrong " + r.differs +
                                ", rebuild the module");
  }
  EXPECT_EQ(take_error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Registry, Adopts,
    testing::Values(
        Row{"same_definition", nullptr, nullptr},
        Row{"other_name", [](PyTypeObject* t) { t->tp_name = "adopt_other_name_really"; }, "name"},
        Row{"item_size", [](PyTypeObject* t) { t->tp_itemsize = 8; }, "size"},
        Row{"no_gc", [](PyTypeObject* t) { t->tp_flags &= ~Py_TPFLAGS_HAVE_GC; }, "flags"},
        Row{"dict_offset", [](PyTypeObject* t) { t->tp_dictoffset -= sizeof(PyObject*); }, "layout"},
        Row{"weaklist_offset", [](PyTypeObject* t) { t->tp_weaklistoffset = 0; }, "layout"},
        Row{"no_call", [](PyTypeObject* t) { t->tp_call = nullptr; }, "slots"},
        Row{"no_traverse", [](PyTypeObject* t) { t->tp_traverse = nullptr; }, "slots", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
