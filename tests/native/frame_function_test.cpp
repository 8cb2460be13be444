// The shared function-object type: adoption through the registry module, the
// attributes of a function, binding through a class and an instance, and the
// two call forms.
#include <Python.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extframe/base/ref.hpp"
#include "extframe/capi/compat.hpp"
#include "extframe/types/function.hpp"
#include "extframe/types/registry.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

using extframe::FunctionObject;
using extframe::Ref;
using pycheck::take_error;

namespace {

// Tests the shared function type both from Python code and through its C slots. The FunctionType
// fixture prepares the frame's state and fetches the type, and make() builds functions over static
// method definitions whose C functions note their raw arguments in seen. Python checks run through
// pycheck on objects passed in by name, and an error is compared as its "Type: message" text, with
// an empty string for none. The tests share one process, and so the registry module, seen and
// extframe::function_type; whatever a test swaps out there it has to put back, or later tests run
// on the replacement.
PyObject* as_obj(PyTypeObject* t) { return reinterpret_cast<PyObject*>(t); }

// What the last call handed to the C function; compared by identity only.
struct Seen {
  // The three pointers hold no references, so they may dangle once the objects of the call are
  // released.
  PyObject* self;
  PyObject* args;
  PyObject* kwds;
} seen;

// Returns the arguments as a new (args, kwds) tuple. A null kwds shows as None, which keeps a call
// without keywords apart from one with an empty dict; self is left out of the result and is seen
// only through seen.
PyObject* echo(PyObject* self, PyObject* args, PyObject* kwds) {
  seen = {self, args, kwds};
  return PyTuple_Pack(2, args, kwds ? kwds : Py_None);
}

// Hands its argument back. The argument is borrowed and the caller owns the result, hence the
// extra reference.
PyObject* one(PyObject* self, PyObject* arg) {
  seen = {self, arg, nullptr};
  Py_INCREF(arg);
  return arg;
}

// The null doc is what makes f.__doc__ read as None in the attribute cases.
PyMethodDef echo_def = {"meth", reinterpret_cast<PyCFunction>(echo), METH_VARARGS | METH_KEYWORDS,
                        nullptr};
// The name appears in the call errors expected below, as in "__repr__() takes exactly one argument
// (0 given)", and the doc string in the r.__doc__ case.
PyMethodDef repr_def = {"__repr__", one, METH_O, "The argument itself."};

// A fresh static definition of a type as another library would carry it.
// Never released: the registry may keep it for the life of the process.
PyTypeObject* probe(const char* name, Py_ssize_t size) {
  // PyVarObject_HEAD_INIT works only inside an initializer, so a prototype carries the header and
  // the zeroed slots, and each probe starts as a copy of it.
  static const PyTypeObject proto = {PyVarObject_HEAD_INIT(nullptr, 0)};
  auto* t = new PyTypeObject(proto);
  // The type keeps this pointer and not a copy, so the name must live as long as the type does.
  t->tp_name = name;
  t->tp_basicsize = size;
  // The ready flag is not among the defaults, so a test can tell from it whether a fetch has
  // readied this definition.
  t->tp_flags = Py_TPFLAGS_DEFAULT;
  return t;
}

// The basic size a fetch compares: an entry of kSize is adopted, one of kSize + 8 is refused.
constexpr Py_ssize_t kSize = sizeof(FunctionObject);

// Gives a borrowed reference to the module in sys.modules, which PyImport_AddModule creates if it
// is not there yet.
PyObject* registry() { return PyImport_AddModule(extframe::kSharedRegistry); }

class FunctionType : public testing::Test {
 protected:
  // GoogleTest runs this once for each suite built on the fixture, so both calls are repeated
  // within one process and have to bear it.
  static void SetUpTestSuite() {
    ASSERT_EQ(frame_fixture::init(), 0) << take_error();
    ASSERT_EQ(pycheck::rc(extframe::fetch_function_type()), 0) << take_error();
  }

  // Builds a function over ml with a fixed qualified name, module, globals and code object; the
  // attribute cases expect exactly these values, such as 'Sample.meth' and 28. The local Refs let
  // go on return, so the function lives on the references it holds itself. The result is empty
  // when creation fails, which callers check before use.
  static Ref make(PyMethodDef* ml, int flags = 0) {
    Ref qualname = Ref::steal(PyUnicode_FromString("Sample.meth"));
    Ref module = Ref::steal(PyUnicode_FromString("EnumBase"));
    // The parentheses make a one-element tuple; "s" alone would give a bare str.
    Ref varnames = Ref::steal(Py_BuildValue("(s)", "self"));
    Ref code = extframe::compat::new_code(1, 1, CO_OPTIMIZED | CO_NEWLOCALS, varnames.get(), module.get(),
                                          qualname.get(), 28)
                   .take();
    return Ref::steal(pycheck::ref(extframe::new_function(ml, flags, qualname.get(), module.get(),
                                             extframe::module_dict, code.get())));
  }
};

// --- adoption -------------------------------------------------------------

enum class Planted { nothing, same_size_type, other_size_type, not_a_type };

// One state of the registry before a fetch and what the fetch makes of it. The label becomes part
// of the test's name, so it must be unique and made of letters, digits and underscores.
struct AdoptCase {
  const char* label;
  const char* name;
  Planted planted;
  const char* error;  // null: the fetch adopts
};

void PrintTo(const AdoptCase& c, std::ostream* os) { *os << c.label; }

// The case below keeps bare pointers into this string and the next, so both are at namespace scope
// and outlive the tests. At 250 characters the name is 50 past the cut, and the expected message
// keeps only the first 200.
const std::string long_name(250, 'x');
const std::string long_name_error =
    "TypeError: Shared type " + long_name.substr(0, 200) + " is not a type object";

class Adoption : public FunctionType, public testing::WithParamInterface<AdoptCase> {};

// Puts the planted entry, if any, under the case's name, then fetches a correct definition of that
// same name. For probe_wrong_size the entry is 8 bytes larger than own, so the fetch is refused;
// for probe_registered the sizes agree and the planted type comes back in place of own.
TEST_P(Adoption, AdoptsOrRefuses) {
  const AdoptCase& c = GetParam();
  PyTypeObject* planted = nullptr;
  switch (c.planted) {
    case Planted::nothing:
      break;
    case Planted::same_size_type:
    case Planted::other_size_type: {
      // Registered the way another library's fetch would have done it.
      planted = probe(c.name, c.planted == Planted::same_size_type ? kSize : kSize + 8);
      // Nothing is registered under this name yet, so the fetch takes the planted definition
      // itself, whatever its size; a size is compared only when a later fetch finds the entry.
      Ref first = Ref::steal(pycheck::ref(extframe::fetch_common_type(planted)));
      ASSERT_EQ(first.get(), as_obj(planted)) << take_error();
      break;
    }
    case Planted::not_a_type:
      ASSERT_EQ(PyObject_SetAttrString(registry(), c.name, Py_False), 0);
      break;
  }
  PyTypeObject* own = probe(c.name, kSize);
  Ref got = Ref::steal(pycheck::ref(extframe::fetch_common_type(own)));
  if (c.error) {
    EXPECT_FALSE(got);
    EXPECT_EQ(take_error(), c.error);
  } else {
    ASSERT_TRUE(got) << take_error();
    // With nothing planted, own becomes the entry and is readied on the way.
    PyTypeObject* expected = planted ? planted : own;
    EXPECT_EQ(got.get(), as_obj(expected));
    Ref entry = Ref::steal(PyObject_GetAttrString(registry(), c.name));
    EXPECT_EQ(entry.get(), as_obj(expected));
    // An adopting library never readies its own definition.
    EXPECT_EQ(PyType_HasFeature(own, Py_TPFLAGS_READY), planted == nullptr);
  }
  // A refusal's error was already taken above, so on either path nothing may be pending here.
  EXPECT_EQ(take_error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Registry, Adoption,
    testing::Values(
        AdoptCase{"absent_registers_own", "probe_absent", Planted::nothing, nullptr},
        AdoptCase{"registered_is_adopted", "probe_registered", Planted::same_size_type, nullptr},
        AdoptCase{"not_a_type", "probe_not_a_type", Planted::not_a_type,
                  "TypeError: Shared type probe_not_a_type is not a type object"},
        AdoptCase{"wrong_size", "probe_wrong_size", Planted::other_size_type,
                  "TypeError: Shared type probe_wrong_size has the wrong size, rebuild the module"},
        AdoptCase{"name_cut_at_200", long_name.c_str(), Planted::not_a_type,
                  long_name_error.c_str()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FunctionType, LookupErrorOtherThanAbsenceFails) {
  // A registry whose attribute lookup itself breaks, swapped in for the real one.
  Ref registry_name = Ref::steal(PyUnicode_FromString(extframe::kSharedRegistry));
  Ref ns = pycheck::names({{"REGISTRY", registry_name.get()}});
  // Only an AttributeError means that the entry is absent. The KeyError raised here has to come
  // out unchanged and must not lead to own being registered. The real module stays in ns for the
  // restore below.
  ASSERT_EQ(pycheck::exec("import sys, types\n"
                          "class Broken(types.ModuleType):\n"
                          "    def __getattribute__(self, name):\n"
                          "        raise KeyError(name)\n"
                          "real = sys.modules[REGISTRY]\n"
                          "sys.modules[REGISTRY] = Broken(REGISTRY)\n",
                          ns.get()),
            "");
  PyTypeObject* own = probe("probe_lookup_error", kSize);
  // The checks up to the restore are EXPECTs, which carry on after a mismatch; a fatal one would
  // leave the broken registry in place for the tests that follow.
  EXPECT_EQ(pycheck::ref(extframe::fetch_common_type(own)), nullptr);
  EXPECT_EQ(take_error(), "KeyError: 'probe_lookup_error'");
  ASSERT_EQ(pycheck::exec("sys.modules[REGISTRY] = real", ns.get()), "");
  EXPECT_FALSE(PyType_HasFeature(own, Py_TPFLAGS_READY));
}

TEST_F(FunctionType, EveryFetchInTheProcessGetsOneType) {
  PyTypeObject* first = extframe::function_type;
  EXPECT_EQ(first, &extframe::function_type_def);  // this binary fetched first
  ASSERT_EQ(pycheck::rc(extframe::fetch_function_type()), 0) << take_error();
  EXPECT_EQ(extframe::function_type, first);

  // Another static definition of the same type, as a second module carries it.
  Ref other = Ref::steal(pycheck::ref(extframe::fetch_common_type(probe(extframe::kFunctionTypeName, kSize))));
  EXPECT_EQ(other.get(), as_obj(first)) << take_error();

  // And a real second library with its own copy of the frame.
  Ref ns = pycheck::names({});
  // VELMOR_FIXTURES is a string literal that the compiler joins into the Python source, so the
  // directory ends up between the single quotes.
  ASSERT_EQ(pycheck::exec("import sys\nsys.path.insert(0, '" VELMOR_FIXTURES "')\n"
                          "import frame_twin\n",
                          ns.get()),
            "");
  Ref twin_type = pycheck::eval("frame_twin.function_type", ns.get());
  EXPECT_EQ(twin_type.get(), as_obj(first));
  // The twin's function runs this library's call slot with the twin's C function.
  Ref echoed = pycheck::eval("(type(frame_twin.echo), frame_twin.echo(1, k=2))", ns.get());
  ASSERT_TRUE(echoed) << take_error();
  EXPECT_EQ(pycheck::repr_of(echoed.get()), "(<class 'extframe_function'>, ((1,), {'k': 2}))");
}

// --- attributes -------------------------------------------------------------

struct AttrCase {
  const char* expr;  // evaluated with f, r (a documented one), g (the globals) and code bound
  const char* repr;
};

// The instantiation gives no name generator, so these tests are merely numbered and the printed
// expression is what identifies a failing one.
void PrintTo(const AttrCase& c, std::ostream* os) { *os << c.expr; }

class Attributes : public FunctionType, public testing::WithParamInterface<AttrCase> {};

// f is made with kStaticMethod and r without flags, which is why f._static_method is expected to
// be True. The code object is read straight from f's struct, so that "f.__code__ is code" compares
// the attribute with the stored object itself.
TEST_P(Attributes, Show) {
  Ref f = make(&echo_def, extframe::kStaticMethod), r = make(&repr_def);
  ASSERT_TRUE(f && r) << take_error();
  Ref ns = pycheck::names({{"f", f.get()},
                           {"r", r.get()},
                           {"g", extframe::module_dict},
                           {"code", reinterpret_cast<FunctionObject*>(f.get())->code}});
  Ref v = pycheck::eval(GetParam().expr, ns.get());
  ASSERT_TRUE(v) << take_error();
  EXPECT_EQ(pycheck::repr_of(v.get()), GetParam().repr);
}

INSTANTIATE_TEST_SUITE_P(
    Function, Attributes,
    testing::Values(AttrCase{"f.__name__", "'meth'"}, AttrCase{"f.__qualname__", "'Sample.meth'"},
                    AttrCase{"f.__module__", "'EnumBase'"}, AttrCase{"f.__globals__ is g", "True"},
                    AttrCase{"f.__code__ is code", "True"},
                    AttrCase{"(f.__code__.co_name, f.__code__.co_firstlineno)", "('Sample.meth', 28)"},
                    AttrCase{"f.__defaults__", "None"}, AttrCase{"f.__doc__", "None"},
                    AttrCase{"r.__doc__", "'The argument itself.'"},
                    AttrCase{"f.__closure__", "None"}, AttrCase{"f.__dict__", "{}"},
                    AttrCase{"f._static_method", "True"},
                    AttrCase{"type(f).__name__", "'extframe_function'"},
                    AttrCase{"__import__('gc').is_tracked(f)", "True"},
                    AttrCase{"__import__('re').fullmatch('<function Sample.meth at 0x[0-9a-f]+>', "
                             "repr(f)) is not None",
                             "True"}));

struct UpdateCase {
  const char* code;   // run with f bound
  // A failed assert in the code would come back as an AssertionError, so an empty string shows
  // that the write was taken and also read back.
  const char* error;  // "" when it runs through
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.code; }

class Updates : public FunctionType, public testing::WithParamInterface<UpdateCase> {};

// Every case gets a function of its own, so an update cannot show in another case.
TEST_P(Updates, AreCheckedOrTaken) {
  Ref f = make(&echo_def);
  ASSERT_TRUE(f) << take_error();
  Ref ns = pycheck::names({{"f", f.get()}});
  EXPECT_EQ(pycheck::exec(GetParam().code, ns.get()), GetParam().error);
}

// Deleting an attribute reaches its setter as a null value, and the expected message is the one
// for a value of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Function, Updates,
    testing::Values(
        UpdateCase{"f.__name__ = 'other'\nassert f.__name__ == 'other'", ""},
        UpdateCase{"f.__qualname__ = 'Other.q'\nassert repr(f).startswith('<function Other.q at ')",
                   ""},
        UpdateCase{"f.__module__ = None\nassert f.__module__ is None", ""},
        UpdateCase{"f.tag = 1\nassert f.__dict__ == {'tag': 1}", ""},
        UpdateCase{"f.__defaults__ = (1,)\nassert f.__defaults__ == (1,)", ""},
        UpdateCase{"assert not f._static_method", ""},
        UpdateCase{"f.__name__ = 5", "TypeError: __name__ must be set to a string object"},
        UpdateCase{"del f.__qualname__", "TypeError: __qualname__ must be set to a string object"},
        UpdateCase{"f.__defaults__ = [None]", "TypeError: __defaults__ must be set to a tuple object"},
        UpdateCase{"f.__globals__ = {}", "AttributeError: readonly attribute"},
        UpdateCase{"f.__code__ = None", "AttributeError: readonly attribute"}));

// A tuple is handed back as the same object, and None leaves the function without defaults. The
// two refusals differ in kind: a wrong value is a TypeError, while a target that is not of the
// shared type is a SystemError.
TEST_F(FunctionType, SetDefaults) {
  Ref f = make(&echo_def);
  Ref defaults = Ref::steal(PyTuple_Pack(1, Py_None));
  ASSERT_EQ(pycheck::rc(extframe::set_defaults(f.get(), defaults.get())), 0);
  Ref got = Ref::steal(PyObject_GetAttrString(f.get(), "__defaults__"));
  EXPECT_EQ(got.get(), defaults.get());
  ASSERT_EQ(pycheck::rc(extframe::set_defaults(f.get(), Py_None)), 0);
  got = Ref::steal(PyObject_GetAttrString(f.get(), "__defaults__"));
  EXPECT_EQ(got.get(), Py_None);

  Ref list = Ref::steal(PyList_New(0));
  EXPECT_EQ(pycheck::rc(extframe::set_defaults(f.get(), list.get())), -1);
  EXPECT_EQ(take_error(), "TypeError: __defaults__ must be set to a tuple object");
  EXPECT_EQ(pycheck::rc(extframe::set_defaults(list.get(), defaults.get())), -1);
  EXPECT_EQ(take_error(), "SystemError: defaults can only be set on a function of the shared type");
}

TEST_F(FunctionType, WeakReferenceDiesWithTheFunction) {
  Ref f = make(&echo_def);
  ASSERT_TRUE(f) << take_error();
  Ref w = Ref::steal(PyWeakref_NewRef(f.get(), nullptr));
  ASSERT_TRUE(w) << take_error();
  // Calling a weak reference gives a new strong one. The temporary Ref drops it at the end of the
  // statement; held any longer, it would keep the function alive past the next line.
  EXPECT_EQ(Ref::steal(PyObject_CallObject(w.get(), nullptr)).get(), f.get());
  // Releases the last strong reference, so the function is freed at once, without a run of the
  // garbage collector.
  f = Ref();
  EXPECT_EQ(Ref::steal(PyObject_CallObject(w.get(), nullptr)).get(), Py_None);
}

// What only a fault of native code can hand the type: each is refused with
// SystemError rather than read as something else.
PyObject* no_args(PyObject*, PyObject*) { Py_RETURN_NONE; }
// A convention that new_function accepts and the call refuses, which is why the test expects
// make() to succeed first.
PyMethodDef no_args_def = {"noargs", no_args, METH_NOARGS, nullptr};

TEST_F(FunctionType, RefusesWhatOnlyNativeCodeCanPass) {
  Ref f = make(&no_args_def);
  ASSERT_TRUE(f) << take_error();
  Ref args = Ref::steal(PyTuple_New(0));
  EXPECT_FALSE(Ref::steal(PyObject_Call(f.get(), args.get(), nullptr)));
  EXPECT_EQ(take_error(), "SystemError: noargs() has a calling convention functions do not support");

  // Keywords that are no dict, from a caller of the call slot itself.
  Ref r = make(&repr_def);
  Ref one_arg = Ref::steal(Py_BuildValue("(i)", 1));
  Ref list = Ref::steal(PyList_New(0));
  // Goes to the slot directly, because PyObject_Call requires its keywords to be a dict or null.
  EXPECT_FALSE(Ref::steal(Py_TYPE(r.get())->tp_call(r.get(), one_arg.get(), list.get())));
  // Searched for and not compared whole, since the interpreter puts a source file and line in
  // front of this message.
  EXPECT_NE(take_error().find("bad argument to internal function"), std::string::npos);

  Ref number = Ref::steal(PyLong_FromLong(1));
  EXPECT_FALSE(Ref::steal(pycheck::ref(extframe::new_function(&echo_def, 0, number.get(), nullptr,
                                                              nullptr, nullptr))));
  EXPECT_EQ(take_error(), "SystemError: a function's qualified name must be a str");

  // Before the type is fetched.
  PyTypeObject* const fetched = extframe::function_type;
  // With no type recorded, set_defaults cannot recognize even the genuine function f, and so
  // refuses it like any foreign object.
  extframe::function_type = nullptr;
  Ref qualname = Ref::steal(PyUnicode_FromString("q"));
  EXPECT_FALSE(Ref::steal(pycheck::ref(extframe::new_function(&echo_def, 0, qualname.get(), nullptr,
                                                              nullptr, nullptr))));
  const std::string unfetched = take_error();
  EXPECT_EQ(pycheck::rc(extframe::set_defaults(f.get(), Py_None)), -1);
  const std::string defaults = take_error();
  // Both errors are kept as strings so that the pointer is back before anything is compared.
  extframe::function_type = fetched;
  EXPECT_EQ(unfetched, "SystemError: the shared function type has not been fetched");
  EXPECT_EQ(defaults, "SystemError: defaults can only be set on a function of the shared type");
}

// --- binding ------------------------------------------------------------------

struct BindCase {
  const char* code;  // run with f (the echo function) and r (the METH_O one) bound
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.code; }

// Combines 2 flag values with 7 snippets into 14 tests. The same assertions hold for both values,
// so kStaticMethod must not change how a function binds.
class Binding : public FunctionType, public testing::WithParamInterface<std::tuple<int, BindCase>> {};

TEST_P(Binding, ClassGivesTheFunctionInstanceBindsIt) {
  const auto& [flags, c] = GetParam();
  Ref f = make(&echo_def, flags), r = make(&repr_def, flags);
  ASSERT_TRUE(f && r) << take_error();
  Ref ns = pycheck::names({{"f", f.get()}, {"r", r.get()}});
  // r hands back its argument, which is no str, so repr(c) would raise a TypeError; the case below
  // calls c.__repr__() as a method for that reason.
  ASSERT_EQ(pycheck::exec("class C:\n    pass\nC.f = f\nC.__repr__ = r\nc = C()\n", ns.get()), "");
  EXPECT_EQ(pycheck::exec(c.code, ns.get()), "") << c.code;
}

// In the __new__ case the class lookup gives f unbound and the interpreter passes the class first,
// hence (D, 5). The result is a tuple and not a D, so no __init__ follows.
INSTANTIATE_TEST_SUITE_P(
    Lookup, Binding,
    testing::Combine(
        testing::Values(0, extframe::kStaticMethod),
        testing::Values(
            BindCase{"assert C.f is f and C.__dict__['f'].__get__(None, C) is f"},
            BindCase{"assert f.__get__(None, C) is f"},
            BindCase{"m = c.f\nassert type(m).__name__ == 'method'\n"
                     "assert m.__self__ is c and m.__func__ is f"},
            BindCase{"assert c.f(1, k=2) == ((c, 1), {'k': 2})"},
            BindCase{"assert C.f(1) == ((1,), None)"},
            // The interpreter's construction path looks __new__ up through the class.
            BindCase{"class D:\n    pass\nD.__new__ = f\nassert D(5) == ((D, 5), None)"},
            BindCase{"assert c.__repr__() is c and C.__repr__(5) == 5"})));

TEST_F(FunctionType, DescriptorSlotTreatsNoneAsNoInstance) {
  Ref f = make(&echo_def);
  descrgetfunc get = Py_TYPE(f.get())->tp_descr_get;
  PyObject* cls = as_obj(&PyLong_Type);
  // The cast gives both list elements one type; a bare nullptr beside Py_None would not deduce.
  for (PyObject* obj : {static_cast<PyObject*>(nullptr), Py_None}) {
    Ref got = Ref::steal(get(f.get(), obj, cls));
    EXPECT_EQ(got.get(), f.get());
  }
  Ref seven = Ref::steal(PyLong_FromLong(7));
  Ref bound = Ref::steal(get(f.get(), seven.get(), cls));
  ASSERT_TRUE(bound && PyMethod_Check(bound.get())) << take_error();
  EXPECT_EQ(PyMethod_GET_SELF(bound.get()), seven.get());
  EXPECT_EQ(PyMethod_GET_FUNCTION(bound.get()), f.get());
}

// --- call forms -----------------------------------------------------------------

TEST_F(FunctionType, KeywordFormGetsTupleAndDictUnchanged) {
  Ref f = make(&echo_def);
  Ref args = Ref::steal(Py_BuildValue("(ii)", 1, 2));
  Ref empty = Ref::steal(PyDict_New());
  Ref kwds = Ref::steal(Py_BuildValue("{s:i}", "k", 3));
  // Null, an empty dict and a filled one must each arrive as the very same pointer: null does not
  // become an empty dict, and a dict is not copied.
  for (PyObject* k : {static_cast<PyObject*>(nullptr), empty.get(), kwds.get()}) {
    // Seeded with values the call has to overwrite, so that a null found afterwards was really
    // passed and is not left over.
    seen = {Py_None, nullptr, Py_None};
    Ref result = Ref::steal(PyObject_Call(f.get(), args.get(), k));
    ASSERT_TRUE(result) << take_error();
    EXPECT_EQ(seen.self, nullptr);
    EXPECT_EQ(seen.args, args.get());
    EXPECT_EQ(seen.kwds, k);
  }
}

struct OneArgCase {
  int npos;
  bool keyword;
  const char* error;  // "" when the call goes through
};

void PrintTo(const OneArgCase& c, std::ostream* os) {
  *os << c.npos << " positional" << (c.keyword ? ", a keyword" : "");
}

class OneArgForm : public FunctionType, public testing::WithParamInterface<OneArgCase> {};

TEST_P(OneArgForm, TakesExactlyOnePositional) {
  const OneArgCase& c = GetParam();
  Ref r = make(&repr_def);
  Ref args = Ref::steal(PyTuple_New(c.npos));
  // PyTuple_SET_ITEM takes over the new reference, so the number needs no release of its own.
  for (int i = 0; i < c.npos; ++i) PyTuple_SET_ITEM(args.get(), i, PyLong_FromLong(i + 10));
  // Without a keyword an empty dict is passed, not null: empty keywords must count as none.
  Ref kwds = Ref::steal(c.keyword ? Py_BuildValue("{s:i}", "k", 3) : PyDict_New());
  seen = {};
  Ref result = Ref::steal(PyObject_Call(r.get(), args.get(), kwds.get()));
  EXPECT_EQ(take_error(), c.error);
  if (!*c.error) {
    PyObject* arg = PyTuple_GET_ITEM(args.get(), 0);
    EXPECT_EQ(result.get(), arg);
    // This form passes the one argument as self too, unlike the keyword form above, where self is
    // null.
    EXPECT_EQ(seen.self, arg);
    EXPECT_EQ(seen.args, arg);
  }
}

// The last case breaks both rules, with 2 positionals and a keyword, and expects the keyword
// message: keywords are refused before the positionals are counted.
INSTANTIATE_TEST_SUITE_P(
    Calls, OneArgForm,
    testing::Values(OneArgCase{1, false, ""},
                    OneArgCase{0, false, "TypeError: __repr__() takes exactly one argument (0 given)"},
                    OneArgCase{2, false, "TypeError: __repr__() takes exactly one argument (2 given)"},
                    OneArgCase{1, true, "TypeError: __repr__() takes no keyword arguments"},
                    OneArgCase{2, true, "TypeError: __repr__() takes no keyword arguments"}));

// The interpreter's own calls (from 3.8 the fast call, which passes an
// array) and tp_call (a tuple and a dict) of one function: the same outcome.
struct CallFormCase {
  const char* call;  // Python code calling r; its value is checked to be 10
  int npos;          // the same call through tp_call: 10, 11, ... positional
  bool keyword;      // and the keyword k=3
  const char* error;  // "" when the call goes through
};

void PrintTo(const CallFormCase& c, std::ostream* os) { *os << c.call; }

class BothCallForms : public FunctionType, public testing::WithParamInterface<CallFormCase> {};

// Makes one call twice, from Python source and through tp_call, and expects the same error text
// from both. For "r(10, 11)" the second call passes the tuple (10, 11) and null keywords, and both
// must report 2 given.
TEST_P(BothCallForms, GiveTheSameOutcome) {
  const CallFormCase& c = GetParam();
  Ref r = make(&repr_def);
  Ref ns = pycheck::names({{"r", r.get()}});
  const std::string code = std::string("assert ") + c.call + " == 10";
  EXPECT_EQ(pycheck::exec(code.c_str(), ns.get()), c.error) << code;
  Ref args = Ref::steal(PyTuple_New(c.npos));
  for (int i = 0; i < c.npos; ++i) PyTuple_SET_ITEM(args.get(), i, PyLong_FromLong(i + 10));
  Ref kwds = Ref::steal(c.keyword ? Py_BuildValue("{s:i}", "k", 3) : nullptr);
  // Calling the slot directly makes sure the tuple and dict path runs, even where the interpreter
  // would pick its fast call.
  Ref result = Ref::steal(Py_TYPE(r.get())->tp_call(r.get(), args.get(), kwds.get()));
  EXPECT_EQ(take_error(), c.error);
}

constexpr char kNoneGiven[] = "TypeError: __repr__() takes exactly one argument (0 given)";
constexpr char kTwoGiven[] = "TypeError: __repr__() takes exactly one argument (2 given)";
constexpr char kNoKeywords[] = "TypeError: __repr__() takes no keyword arguments";

// The starred spellings make the interpreter unpack a list or dict at run time, another route to
// the same call; "r(10, **{})" must still count as having no keywords.
INSTANTIATE_TEST_SUITE_P(
    Calls, BothCallForms,
    testing::Values(CallFormCase{"r(10)", 1, false, ""},
                    CallFormCase{"r(*[10])", 1, false, ""},
                    CallFormCase{"r(10, **{})", 1, false, ""},
                    CallFormCase{"r()", 0, false, kNoneGiven},
                    CallFormCase{"r(10, 11)", 2, false, kTwoGiven},
                    CallFormCase{"r(*[10, 11])", 2, false, kTwoGiven},
                    CallFormCase{"r(10, k=3)", 1, true, kNoKeywords},
                    CallFormCase{"r(10, **{'k': 3})", 1, true, kNoKeywords},
                    CallFormCase{"r(k=3)", 0, true, kNoKeywords},
                    CallFormCase{"r(10, 11, k=3)", 2, true, kNoKeywords}));

}  // namespace
