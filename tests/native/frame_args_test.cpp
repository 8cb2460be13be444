// Argument binding: one table of calls against the signatures of the month
// module's functions of several parameters, and two small ones for the
// singular count message.
#include <Python.h>
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "extframe/base/ref.hpp"
#include "extframe/types/args.hpp"
#include "frame_fixture.hpp"
#include "pycheck.hpp"

using extframe::Ref;
using extframe::Signature;
using pycheck::take_error;

namespace {

// Parameter-name objects, null until SetUpTestSuite fills them and then kept for the rest of the
// process. n_name serves both the __init__ and the __new__ signature.
PyObject *n_name, *n_parents, *n_dct, *n_cls, *n_value, *n_type, *n_checksum, *n_state, *n_only;

// These arrays hold the addresses of the name variables, not the strings. The strings exist only
// once the interpreter runs, while the arrays and the signatures built on them can be constants
// from the start.
PyObject** const init_params[] = {&n_name, &n_parents, &n_dct};
PyObject** const new_params[] = {&n_cls, &n_value, &n_name};
PyObject** const unpickle_params[] = {&n_type, &n_checksum, &n_state};
PyObject** const only_params[] = {&n_only};

// The two numbers are the parameter count and how many of them are required. Equal numbers give
// the "takes exactly" message; new_sig with 3 and 2 leaves name optional and gives "at least 2" or
// "at most 3".
const Signature init_sig{"__init__", init_params, 3, 3};
const Signature new_sig{"__new__", new_params, 3, 2};
const Signature unpickle_sig{"__pyx_unpickle___Pyx_EnumMeta", unpickle_params, 3, 3};
const Signature one_required{"f", only_params, 1, 1};
const Signature one_optional{"g", only_params, 1, 0};

// How a keyword's key is made from its text.
enum class Key {
  interned,   // the interned string, so the very parameter-name object
  copy,       // an equal str that is another object
  odd_hash,   // an equal str of a subclass with another hash: the dict lookup misses it
  not_str,    // an int
  raising,    // not a str; hashes like the text and raises on comparison
};

// One keyword of a call. A row that writes only the text, such as {"dct"}, passes the interned
// name itself.
struct Kw {
  const char* text;
  Key key = Key::interned;
};

struct Case {
  const char* label;
  const Signature* sig;
  int npos;
  // Inserted into the dict in this order, which decides the key that is reported when two are bad:
  // bogus then five gives "unexpected", five then bogus gives "must be strings".
  std::vector<Kw> kws;
  // "TypeName: message", or per parameter where its value came from:
  // pN (positional N), kN (keyword N) or "default".
  const char* outcome;
  bool empty_dict = false;  // no keywords, passed as {} rather than null
};

PyObject* helpers;  // namespace of the key classes, never released

class Binding : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(frame_fixture::init(), 0) << take_error();
    const std::pair<PyObject**, const char*> names[] = {
        {&n_name, "name"},         {&n_parents, "parents"},
        {&n_dct, "dct"},           {&n_cls, "cls"},
        {&n_value, "value"},       {&n_type, "__pyx_type"},
        {&n_checksum, "__pyx_checksum"}, {&n_state, "__pyx_state"},
        {&n_only, "only"},
    };
    // Interning makes these the same objects that make_key returns for Key::interned, so such keys
    // match by identity.
    for (const auto& [slot, text] : names) {
      *slot = PyUnicode_InternFromString(text);
      // A str caches its hash, so each name enters the cases with its hash already computed. The
      // call returns -1 only on error.
      ASSERT_NE(PyObject_Hash(*slot), -1);
    }
    helpers = pycheck::names({}).release();
    // OddHash equals the plain text but hashes one higher, so a dict lookup by the parameter name
    // misses it and only a comparison of text can match. Raising hashes exactly like its text, so
    // the same lookup reaches its __eq__ and gets the ValueError.
    ASSERT_EQ(pycheck::exec("class OddHash(str):\n"
                            "    def __hash__(self):\n"
                            "        return hash(str(self)) + 1\n"
                            "    def __eq__(self, other):\n"
                            "        return str.__eq__(self, other)\n"
                            "class Raising:\n"
                            "    def __init__(self, text):\n"
                            "        self.text = text\n"
                            "    def __hash__(self):\n"
                            "        return hash(self.text)\n"
                            "    def __eq__(self, other):\n"
                            "        raise ValueError('compared ' + self.text)\n",
                            helpers),
              "");
  }

  // Returns a new key object, or an empty Ref with the Python error pending when making it failed;
  // the test body checks for that.
  static Ref make_key(const Kw& kw) {
    switch (kw.key) {
      case Key::interned:
        return Ref::steal(PyUnicode_InternFromString(kw.text));
      case Key::copy: {
        Ref k = Ref::steal(PyUnicode_FromString(kw.text));
        Ref interned = Ref::steal(PyUnicode_InternFromString(kw.text));
        // Guards the premise of the copy rows: were both the same object, they would repeat the
        // identity match and not test equality.
        EXPECT_NE(k.get(), interned.get());
        return k;
      }
      case Key::odd_hash:
      case Key::raising: {
        // PyDict_GetItemString lends its reference, so cls is not released here.
        PyObject* cls = PyDict_GetItemString(helpers, kw.key == Key::odd_hash ? "OddHash"
                                                                                     : "Raising");
        return Ref::steal(PyObject_CallFunction(cls, "s", kw.text));
      }
      case Key::not_str:
        // The text is ignored for this kind; the key is the int 5 whatever the row says.
        return Ref::steal(PyLong_FromLong(5));
    }
    return Ref();
  }
};

// googletest calls this to print the parameter of a failing case, which would otherwise appear as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Names a bound value by identity, not by text. Every argument is a separate object, so a match
// tells exactly which one landed in the slot; "?" means that something else was written there.
std::string label(PyObject* v, const std::vector<Ref>& pos, const std::vector<Ref>& kw) {
  for (size_t i = 0; i < pos.size(); ++i)
    if (pos[i].get() == v) return "p" + std::to_string(i);
  for (size_t i = 0; i < kw.size(); ++i)
    if (kw[i].get() == v) return "k" + std::to_string(i);
  return v == Py_Ellipsis ? "default" : "?";
}

TEST_P(Binding, BindsOrReports) {
  const Case& c = GetParam();
  std::vector<Ref> pos, kwv;
  Ref args = Ref::steal(PyTuple_New(c.npos));
  for (int i = 0; i < c.npos; ++i) {
    pos.push_back(Ref::steal(PyUnicode_FromFormat("positional %d", i)));
    // PyTuple_SET_ITEM takes over a reference, so the tuple is given one of its own while pos
    // keeps the other for label().
    PyTuple_SET_ITEM(args.get(), i, Ref::borrow(pos.back().get()).release());
  }
  Ref kwds;
  // Calls without keywords pass null, except in the empty_dict rows, so both forms of "no
  // keywords" are covered.
  if (!c.kws.empty() || c.empty_dict) kwds = Ref::steal(PyDict_New());
  for (const Kw& kw : c.kws) {
    // The number is the size before the push, so the first value is "keyword 0" and matches label
    // k0.
    kwv.push_back(Ref::steal(PyUnicode_FromFormat("keyword %zu", kwv.size())));
    Ref key = make_key(kw);
    ASSERT_TRUE(key) << take_error();
    // A Raising key must be the only key of its row: inserted beside a key of equal hash, it would
    // be compared and raise here, before binding starts.
    ASSERT_EQ(PyDict_SetItem(kwds.get(), key.get(), kwv.back().get()), 0) << take_error();
  }
  // Ellipsis stands for the caller's default in every slot.
  std::vector<PyObject*> values(c.sig->n_params, Py_Ellipsis);

  // One owning slot per parameter, kept in scope until the labels below are made.
  std::vector<Ref> held(c.sig->n_params);
  const int status = pycheck::rc(extframe::bind_arguments(*c.sig, args.get(), kwds.get(), values.data(), held.data()));

  std::string got;
  if (status == 0) {
    // Joins one label per parameter in signature order: new_keywords passes one positional, then
    // value and name, and gives "p0 k0 k1".
    for (PyObject* v : values) got += (got.empty() ? "" : " ") + label(v, pos, kwv);
    EXPECT_FALSE(PyErr_Occurred());
  } else {
    EXPECT_EQ(status, -1);
    got = take_error();
  }
  EXPECT_EQ(got, c.outcome);
}

const char kInit3[] = "TypeError: __init__() takes exactly 3 positional arguments";
const char kNew2[] = "TypeError: __new__() takes at least 2 positional arguments";
const char kNew3[] = "TypeError: __new__() takes at most 3 positional arguments";
const char kUnpickle3[] =
    "TypeError: __pyx_unpickle___Pyx_EnumMeta() takes exactly 3 positional arguments";

// Completes a message head, so kInit3 with 2 ends in "arguments (2 given)". For a missing argument
// the number counts the parameters filled before the first gap, keywords included: __init__ called
// with only name and dct reports 1, since parents is the gap.
std::string count(const char* head, int given) {
  return std::string(head) + " (" + std::to_string(given) + " given)";
}

// Outcome texts live as long as the table; a deque never moves its elements.
std::deque<std::string> texts;
// The returned pointer aims into the stored string. A short string may keep its characters inside
// the object itself, so a container that moved its elements would leave earlier rows dangling.
const char* keep(std::string s) { return texts.emplace_back(std::move(s)).c_str(); }

// Builds the whole table. The rows also fix which error wins: a wrong count is reported before a
// repeated keyword, as in init_missing_beats_repeat.
std::vector<Case> cases() {
  // bogus names no parameter of any signature here, and the text "5" is never read, as the key is
  // an int.
  const Kw bogus{"bogus"}, five{"5", Key::not_str};
  return {
      // __init__(name, parents, dct), all required
      {"init_positional", &init_sig, 3, {}, "p0 p1 p2"},
      {"init_too_few", &init_sig, 2, {}, keep(count(kInit3, 2))},
      {"init_too_many", &init_sig, 4, {}, keep(count(kInit3, 4))},
      {"init_keywords_any_order", &init_sig, 0, {{"dct"}, {"name"}, {"parents"}}, "k1 k2 k0"},
      {"init_mixed", &init_sig, 1, {{"dct"}, {"parents"}}, "p0 k1 k0"},
      {"init_missing_first", &init_sig, 0, {{"parents"}, {"dct"}}, keep(count(kInit3, 0))},
      {"init_missing_middle", &init_sig, 1, {{"dct"}}, keep(count(kInit3, 1))},
      {"init_missing_after_keyword", &init_sig, 0, {{"name"}, {"dct"}}, keep(count(kInit3, 1))},
      {"init_missing_beats_repeat", &init_sig, 2, {{"parents"}}, keep(count(kInit3, 2))},
      {"init_too_many_with_keywords", &init_sig, 4, {{"dct"}}, keep(count(kInit3, 4))},
      {"init_repeated", &init_sig, 1, {{"name"}, {"parents"}, {"dct"}},
       "TypeError: __init__() got multiple values for keyword argument 'name'"},
      {"init_repeated_by_text", &init_sig, 1, {{"name", Key::copy}, {"parents"}, {"dct"}},
       "TypeError: __init__() got multiple values for keyword argument 'name'"},
      {"init_unexpected", &init_sig, 3, {bogus},
       "TypeError: __init__() got an unexpected keyword argument 'bogus'"},
      {"init_not_str", &init_sig, 3, {five}, "TypeError: __init__() keywords must be strings"},
      {"init_equal_copies", &init_sig, 0,
       {{"name", Key::copy}, {"parents", Key::copy}, {"dct", Key::copy}}, "k0 k1 k2"},
      {"init_copies_then_unexpected", &init_sig, 0,
       {{"name", Key::copy}, {"parents", Key::copy}, {"dct", Key::copy}, {"bogus", Key::copy}},
       "TypeError: __init__() got an unexpected keyword argument 'bogus'"},
      {"init_lookup_error", &init_sig, 0, {{"name", Key::raising}}, "ValueError: compared name"},

      // __new__(cls, value, name=None)
      {"new_two", &new_sig, 2, {}, "p0 p1 default"},
      {"new_three", &new_sig, 3, {}, "p0 p1 p2"},
      {"new_one", &new_sig, 1, {}, keep(count(kNew2, 1))},
      {"new_four", &new_sig, 4, {}, keep(count(kNew3, 4))},
      {"new_empty_dict", &new_sig, 2, {}, "p0 p1 default", true},
      {"new_empty_dict_too_few", &new_sig, 1, {}, keep(count(kNew2, 1)), true},
      {"new_missing_cls", &new_sig, 0, {{"value"}}, keep(count(kNew2, 0))},
      {"new_missing_value", &new_sig, 1, {{"name"}}, keep(count(kNew2, 1))},
      {"new_missing_value_after_keyword", &new_sig, 0, {{"cls"}}, keep(count(kNew2, 1))},
      {"new_keywords", &new_sig, 1, {{"value"}, {"name"}}, "p0 k0 k1"},
      {"new_all_keywords", &new_sig, 0, {{"name"}, {"value"}, {"cls"}}, "k2 k1 k0"},
      {"new_too_many_with_keywords", &new_sig, 4, {{"name"}}, keep(count(kNew3, 4))},
      {"new_repeated_cls", &new_sig, 2, {{"cls"}},
       "TypeError: __new__() got multiple values for keyword argument 'cls'"},
      {"new_repeated_name", &new_sig, 3, {{"name"}},
       "TypeError: __new__() got multiple values for keyword argument 'name'"},
      {"new_repeated_by_text", &new_sig, 2, {{"value", Key::copy}},
       "TypeError: __new__() got multiple values for keyword argument 'value'"},
      {"new_text_match_lookup_misses", &new_sig, 2, {{"name", Key::odd_hash}}, "p0 p1 k0"},
      {"new_first_failing_key_unexpected", &new_sig, 2, {bogus, five},
       "TypeError: __new__() got an unexpected keyword argument 'bogus'"},
      {"new_first_failing_key_not_str", &new_sig, 2, {five, bogus},
       "TypeError: __new__() keywords must be strings"},

      // __pyx_unpickle___Pyx_EnumMeta(__pyx_type, __pyx_checksum, __pyx_state)
      {"unpickle_positional", &unpickle_sig, 3, {}, "p0 p1 p2"},
      {"unpickle_two", &unpickle_sig, 2, {}, keep(count(kUnpickle3, 2))},
      {"unpickle_missing_type", &unpickle_sig, 0, {{"__pyx_state"}}, keep(count(kUnpickle3, 0))},
      {"unpickle_missing_checksum", &unpickle_sig, 0, {{"__pyx_type"}, {"__pyx_state"}},
       keep(count(kUnpickle3, 1))},
      {"unpickle_missing_state", &unpickle_sig, 0, {{"__pyx_checksum"}, {"__pyx_type"}},
       keep(count(kUnpickle3, 2))},
      {"unpickle_missing_beats_repeat", &unpickle_sig, 2, {{"__pyx_type"}},
       keep(count(kUnpickle3, 2))},
      {"unpickle_keywords", &unpickle_sig, 0,
       {{"__pyx_state"}, {"__pyx_checksum"}, {"__pyx_type"}}, "k2 k1 k0"},

      // one parameter: the count message without the plural ending
      {"one_required_two_given", &one_required, 2, {},
       "TypeError: f() takes exactly 1 positional argument (2 given)"},
      {"one_optional_two_given", &one_optional, 2, {},
       "TypeError: g() takes at most 1 positional argument (2 given)"},
      {"one_optional_none_given", &one_optional, 0, {}, "default"},
      {"one_optional_by_keyword", &one_optional, 0, {{"only"}}, "k0"},
  };
}

// googletest builds the table while registering tests, which embed_main does before it starts the
// interpreter, so rows may hold plain data only and the Python objects are made in the test body.
// Labels become test names and must be unique, of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, Binding, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
