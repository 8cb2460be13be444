// The pickling set-up on small stand-in types: static subtypes of type like
// the month module's metaclass, and interpreted classes where the attribute
// hook or the lookups themselves have to misbehave.
#include <Python.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "extframe/base/ref.hpp"
#include "extframe/types/reduce.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

using extframe::Ref;
using pycheck::str_of;
using pycheck::take_error;

namespace {

// Runs setup_reduce on types built here and reads the result from each type's own dict. A plain
// type has __reduce_ext__ and __setstate_ext__ moved to __reduce__ and __setstate__; other types
// are left alone, partly moved or refused. Static types come from make_meta and a method table,
// interpreted ones from Python source given to run(). The set-up edits the dict in place, so each
// test makes its own type and notes the entries before the call. The last test checks
// method_is_named by itself.
PyObject* no_arg(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* one_arg(PyObject*, PyObject*) { Py_RETURN_NONE; }

// Only the pointer to the name is stored, so callers pass literals.
constexpr PyMethodDef method0(const char* name) { return {name, no_arg, METH_NOARGS, nullptr}; }
constexpr PyMethodDef method1(const char* name) { return {name, one_arg, METH_O, nullptr}; }
// PyType_Ready walks a method table until it meets a null name, so each table must end with this.
constexpr PyMethodDef kEnd{nullptr, nullptr, 0, nullptr};

// The plain case: both methods to move and nothing in their way. The tables need static lifetime
// because the descriptors made from them keep pointing at the entries.
PyMethodDef declared_only[] = {method0("__reduce_ext__"), method1("__setstate_ext__"), kEnd};
PyMethodDef with_getstate[] = {method0("__getstate__"), method0("__reduce_ext__"),
                               method1("__setstate_ext__"), kEnd};
PyMethodDef own_reduce_ex[] = {method1("__reduce_ex__"), method0("__reduce_ext__"),
                               method1("__setstate_ext__"), kEnd};
PyMethodDef own_reduce[] = {method0("__reduce__"), method0("__reduce_ext__"),
                            method1("__setstate_ext__"), kEnd};
// Declares __setstate__ and __setstate_ext__ side by side, so only the reduce half can be moved.
PyMethodDef own_setstate[] = {method0("__reduce_ext__"), method1("__setstate__"),
                              method1("__setstate_ext__"), kEnd};
PyMethodDef no_reduce_ext[] = {method1("__setstate_ext__"), kEnd};
PyMethodDef no_setstate_ext[] = {method0("__reduce_ext__"), kEnd};

// A readied static subtype of type with the given method table, the shape of
// the month module's metaclass. Never released.
PyTypeObject* make_meta(const char* name, PyMethodDef* methods) {
  static const PyTypeObject proto = {PyVarObject_HEAD_INIT(nullptr, 0)};
  auto* t = new PyTypeObject(proto);
  t->tp_name = name;
  t->tp_flags = Py_TPFLAGS_DEFAULT;
  // Fields left at zero, such as the size, are inherited from type when the type is readied.
  t->tp_base = &PyType_Type;
  t->tp_methods = methods;
  // On null the Python error stays set, and the callers print it with take_error().
  return PyType_Ready(t) == 0 ? t : nullptr;
}

PyObject* as_obj(PyTypeObject* t) { return reinterpret_cast<PyObject*>(t); }

// Borrowed entry of the type's own dict, or null.
PyObject* own_entry(PyTypeObject* t, const char* name) {
  // Looks past inheritance on purpose: an attribute lookup would find the __reduce__ that every
  // object inherits.
  return PyDict_GetItemString(t->tp_dict, name);
}

std::string name_of(PyObject* meth) {
  const Ref n = Ref::steal(PyObject_GetAttrString(meth, "__name__"));
  return n ? str_of(n.get()) : "<no __name__>";
}

// Runs src in a fresh namespace and returns it.
Ref run(const char* src) {
  Ref ns = Ref::steal(PyDict_New());
  // A class statement fetches its builder from the builtins, which a bare dict does not have.
  PyDict_SetItemString(ns.get(), "__builtins__", PyEval_GetBuiltins());
  // One dict serves as globals and locals, so code inside the methods can see names set at the top
  // level, and later changes to them too.
  const Ref r = Ref::steal(PyRun_String(src, Py_file_input, ns.get(), ns.get()));
  EXPECT_TRUE(r) << take_error();
  return ns;
}

// Asserts the type's own dict still holds exactly what the snapshot holds.
void expect_unchanged(PyTypeObject* t, PyObject* snapshot) {
  // The size catches added entries; the loop catches removed or replaced ones. Neither check is
  // enough alone.
  EXPECT_EQ(PyDict_Size(t->tp_dict), PyDict_Size(snapshot));
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(snapshot, &pos, &key, &value))
    EXPECT_EQ(PyDict_GetItem(t->tp_dict, key), value) << str_of(key);
}

class SetupReduce : public testing::Test {
 public:
  static void SetUpTestSuite() {
    // The set-up runs again for each derived suite; the static makes init run once and lets later
    // suites reuse its answer.
    static const bool ready = frame_fixture::init() == 0;
    ASSERT_TRUE(ready) << take_error();
  }
};

TEST_F(SetupReduce, MovesBothMethodsAndASecondRunChangesNothing) {
  PyTypeObject* t = make_meta("frame_test.Meta", declared_only);
  ASSERT_TRUE(t) << take_error();
  // Noted before the move, so that identity afterwards shows the descriptor itself was moved and
  // not a new one made.
  PyObject* reduce_ext = own_entry(t, "__reduce_ext__");
  PyObject* setstate_ext = own_entry(t, "__setstate_ext__");
  ASSERT_TRUE(reduce_ext && setstate_ext);

  ASSERT_EQ(pycheck::rc(extframe::setup_reduce(as_obj(t))), 0) << take_error();
  EXPECT_EQ(own_entry(t, "__reduce__"), reduce_ext);
  EXPECT_EQ(own_entry(t, "__setstate__"), setstate_ext);
  for (const char* gone : {"__reduce_ext__", "__setstate_ext__"}) {
    EXPECT_FALSE(own_entry(t, gone)) << gone;
    EXPECT_FALSE(PyObject_HasAttrString(as_obj(t), gone)) << gone;
  }
  // Through attribute access, so a stale lookup cache would show here.
  const Ref reduce = Ref::steal(PyObject_GetAttrString(as_obj(t), "__reduce__"));
  const Ref setstate = Ref::steal(PyObject_GetAttrString(as_obj(t), "__setstate__"));
  ASSERT_TRUE(reduce && setstate) << take_error();
  // A moved method keeps its declared name, so it can still be told from a __reduce__ the type
  // wrote itself.
  EXPECT_EQ(name_of(reduce.get()), "__reduce_ext__");
  EXPECT_EQ(name_of(setstate.get()), "__setstate_ext__");

  // The copy holds references to the values, so a replaced entry cannot be freed and have its
  // address reused, which would hide the change.
  const Ref snapshot = Ref::steal(PyDict_Copy(t->tp_dict));
  ASSERT_EQ(pycheck::rc(extframe::setup_reduce(as_obj(t))), 0) << take_error();
  EXPECT_FALSE(PyErr_Occurred());
  expect_unchanged(t, snapshot.get());
}

struct Case {
  // Also the text the failure message must end with in MissingDeclared.
  const char* tp_name;
  PyMethodDef* methods;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.tp_name; }

class LeftAlone : public SetupReduce, public testing::WithParamInterface<Case> {};

// Types that pickle in a way of their own keep their declared methods too.
TEST_P(LeftAlone, SucceedsWithoutTouchingTheDict) {
  PyTypeObject* t = make_meta(GetParam().tp_name, GetParam().methods);
  ASSERT_TRUE(t) << take_error();
  const Ref snapshot = Ref::steal(PyDict_Copy(t->tp_dict));
  ASSERT_EQ(pycheck::rc(extframe::setup_reduce(as_obj(t))), 0) << take_error();
  EXPECT_FALSE(PyErr_Occurred());
  expect_unchanged(t, snapshot.get());
}

// Each table also declares both movable methods, so nothing is missing and the type's own method
// alone decides the outcome.
INSTANTIATE_TEST_SUITE_P(Types, LeftAlone,
                         testing::Values(Case{"frame_test.WithGetstate", with_getstate},
                                         Case{"frame_test.OwnReduceEx", own_reduce_ex},
                                         Case{"frame_test.OwnReduce", own_reduce}));

class MissingDeclared : public SetupReduce, public testing::WithParamInterface<Case> {};

TEST_P(MissingDeclared, FailsNamingTheType) {
  PyTypeObject* t = make_meta(GetParam().tp_name, GetParam().methods);
  ASSERT_TRUE(t) << take_error();
  EXPECT_EQ(pycheck::rc(extframe::setup_reduce(as_obj(t))), -1);
  EXPECT_EQ(take_error(),
            std::string("RuntimeError: Unable to initialize pickling for ") + GetParam().tp_name);
}

// The names have two dots to show that the message gives the full dotted name.
INSTANTIATE_TEST_SUITE_P(Types, MissingDeclared,
                         testing::Values(Case{"frame_test.sub.NoReduceExt", no_reduce_ext},
                                         Case{"frame_test.sub.NoSetstateExt", no_setstate_ext}));

// A __setstate__ that is not the moved method stays, and __setstate_ext__ then stays under its own
// name, while the reduce half is moved as usual.
TEST_F(SetupReduce, KeepsAnOwnSetstateOfAnotherName) {
  PyTypeObject* t = make_meta("frame_test.OwnSetstate", own_setstate);
  ASSERT_TRUE(t) << take_error();
  PyObject* reduce_ext = own_entry(t, "__reduce_ext__");
  PyObject* setstate = own_entry(t, "__setstate__");
  PyObject* setstate_ext = own_entry(t, "__setstate_ext__");

  ASSERT_EQ(pycheck::rc(extframe::setup_reduce(as_obj(t))), 0) << take_error();
  EXPECT_EQ(own_entry(t, "__reduce__"), reduce_ext);
  EXPECT_FALSE(own_entry(t, "__reduce_ext__"));
  EXPECT_EQ(own_entry(t, "__setstate__"), setstate);
  EXPECT_EQ(own_entry(t, "__setstate_ext__"), setstate_ext);
}

// Interpreted classes whose metaclass hook raises ValueError for one name,
// on a first run or on a run after the methods were moved. The set-up looks
// up through that hook and a pending error wins over its own message; a
// failing __setstate__ lookup only means "absent".
struct HookCase {
  const char* failing_name;
  // True runs the set-up once with the hook idle, so the failing run meets a type whose methods
  // have already moved.
  bool after_move;
  const char* error;  // "" for success
};

std::ostream& operator<<(std::ostream& os, const HookCase& c) {
  return os << c.failing_name << (c.after_move ? " after the move" : " on the first run");
}

class ThroughTheHook : public SetupReduce, public testing::WithParamInterface<HookCase> {};

TEST_P(ThroughTheHook, PropagatesOrTreatsAsAbsent) {
  // The hook reads FAILING at each lookup. It starts as None, which matches no name, so creating
  // the class and a first move go through undisturbed.
  const Ref ns = run(
      "class Meta(type):\n"
      "    def __getattribute__(cls, name):\n"
      "        if name == FAILING:\n"
      "            raise ValueError(name)\n"
      "        return type.__getattribute__(cls, name)\n"
      "FAILING = None\n"
      "class T(metaclass=Meta):\n"
      "    def __reduce_ext__(self): pass\n"
      "    def __setstate_ext__(self, state): pass\n");
  ASSERT_TRUE(ns);
  PyObject* t = PyDict_GetItemString(ns.get(), "T");
  ASSERT_TRUE(t);
  if (GetParam().after_move) {
    ASSERT_EQ(pycheck::rc(extframe::setup_reduce(t)), 0) << take_error();
  }
  const Ref failing = Ref::steal(PyUnicode_FromString(GetParam().failing_name));
  // Arms the hook: ns is the globals dict its code reads from.
  ASSERT_EQ(PyDict_SetItemString(ns.get(), "FAILING", failing.get()), 0);

  const int rc = pycheck::rc(extframe::setup_reduce(t));
  EXPECT_EQ(take_error(), GetParam().error);
  EXPECT_EQ(rc, *GetParam().error ? -1 : 0);
  // After a failure the state of the dict is left unchecked; only the error and the return code
  // count.
  if (rc != 0) return;
  PyTypeObject* type = reinterpret_cast<PyTypeObject*>(t);
  for (const auto& [protocol, declared] : {std::pair{"__reduce__", "__reduce_ext__"},
                                           std::pair{"__setstate__", "__setstate_ext__"}}) {
    // Reads the dict directly and so avoids the metaclass hook, which is still armed for the
    // failing name.
    PyObject* m = own_entry(type, protocol);
    ASSERT_TRUE(m) << protocol;
    EXPECT_EQ(name_of(m), declared);
    EXPECT_FALSE(own_entry(type, declared)) << declared;
  }
}

// A failing __setstate__ lookup counts as absent. On the first run __setstate_ext__ is still there
// to be moved, so the set-up succeeds; after a move it is gone, so the same failure ends in
// RuntimeError.
INSTANTIATE_TEST_SUITE_P(
    Names, ThroughTheHook,
    testing::Values(HookCase{"__reduce_ex__", false, "ValueError: __reduce_ex__"},
                    HookCase{"__reduce__", false, "ValueError: __reduce__"},
                    HookCase{"__reduce_ext__", false, "ValueError: __reduce_ext__"},
                    HookCase{"__setstate_ext__", false, "ValueError: __setstate_ext__"},
                    HookCase{"__setstate__", false, ""},
                    HookCase{"__reduce_ext__", true, "ValueError: __reduce_ext__"},
                    HookCase{"__setstate_ext__", true, "ValueError: __setstate_ext__"},
                    // Absent and already moved: nothing is left to install.
                    HookCase{"__setstate__", true,
                             "RuntimeError: Unable to initialize pickling for T"}));

// A move whose store into the type's dict fails (another key of it compares
// raising with the method's new name, armed by the lookup of the method's
// declared name just before) fails the set-up with that error.
class MoveStoreFails : public SetupReduce, public testing::WithParamInterface<const char*> {};

TEST_P(MoveStoreFails, FailsWithTheStoresError) {
  const Ref ns = run((std::string(pycheck::kColliding) +
                      "NAME = '" + GetParam() + "'\n"
                      "KEY = Colliding(NAME, -1, ValueError('collision'))\n"
                      "class Meta(type):\n"
                      "    def __getattribute__(cls, name):\n"
                      "        if name == NAME[:-2] + '_ext__':\n"
                      "            KEY.after = 0\n"
                      "        return type.__getattribute__(cls, name)\n"
                      "def reduce_ext(self): pass\n"
                      "def setstate_ext(self, state): pass\n"
                      "T = Meta('T', (), {KEY: 0, '__reduce_ext__': reduce_ext,\n"
                      "                   '__setstate_ext__': setstate_ext})\n")
                         .c_str());
  ASSERT_TRUE(ns);
  PyObject* t = PyDict_GetItemString(ns.get(), "T");
  ASSERT_TRUE(t);
  EXPECT_EQ(pycheck::rc(extframe::setup_reduce(t)), -1);
  EXPECT_EQ(take_error(), "ValueError: collision");
}

INSTANTIATE_TEST_SUITE_P(Names, MoveStoreFails, testing::Values("__reduce__", "__setstate__"));

// is_named never fails: a __name__ that raises, or compares raising, is "no".
TEST_F(SetupReduce, IsNamedAnswersWithoutLeavingAnError) {
  // The matching name is joined at run time, giving a string equal to the interned one but not the
  // same object, so a comparison by identity alone would fail the first case.
  const Ref ns = run(
      "class Named:\n"
      "    def __init__(self, name): self.__name__ = name\n"
      "class RaisingName:\n"
      "    @property\n"
      "    def __name__(self): raise ValueError('no name')\n"
      "class Incomparable:\n"
      "    def __eq__(self, other): raise ValueError('no comparison')\n"
      "    __hash__ = None\n"
      "cases = [\n"
      "    (Named(''.join(['__reduce', '_ext__'])), 1),\n"
      "    (Named('__reduce__'), 0),\n"
      "    (Named(Incomparable()), 0),\n"
      "    (RaisingName(), 0),\n"
      "    (object(), 0),\n"
      "]\n");
  ASSERT_TRUE(ns);
  PyObject* cases = PyDict_GetItemString(ns.get(), "cases");
  ASSERT_TRUE(cases && PyList_Check(cases));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases); ++i) {
    PyObject* c = PyList_GET_ITEM(cases, i);
    SCOPED_TRACE(str_of(PyTuple_GET_ITEM(c, 0)));
    EXPECT_EQ(extframe::method_is_named(PyTuple_GET_ITEM(c, 0), extframe::str_reduce_ext),
              PyLong_AsLong(PyTuple_GET_ITEM(c, 1)));
    // Checked inside the loop, so a leftover error is blamed on the case that made it and cannot
    // reach the next.
    EXPECT_EQ(take_error(), "");
  }
}

}  // namespace
