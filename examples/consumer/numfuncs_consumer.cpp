// numfuncs_consumer: a native module of the kind that uses the numeric module.
// Its exec slot fetches both functions through the consumer header, so a
// missing or mismatched numeric module fails this import with the header's
// ImportError; afterwards every call goes straight through the pointers.
#include <Python.h>

#include "velmor/kestin/Math/numfuncs.hpp"

namespace {

// Filled once by the exec slot; the pointers stay valid for the life of the process.
velmor::numfuncs::Api api;

int consumer_exec(PyObject*) { return velmor::numfuncs::import_api(&api); }

PyObject* consumer_sign(PyObject*, PyObject* args) {
  double x;
  if (!PyArg_ParseTuple(args, "d:sign", &x)) return nullptr;
  return PyFloat_FromDouble(api.sign(x));
}

PyObject* consumer_consecutive_int_sum(PyObject*, PyObject* args) {
  double s, e;
  if (!PyArg_ParseTuple(args, "dd:consecutive_int_sum", &s, &e)) return nullptr;
  return PyFloat_FromDouble(api.consecutive_int_sum(s, e));
}

struct DemoCall {
  const char* text;
  double (*run)();
};

const DemoCall demo_calls[] = {
    {"sign(3.5)", [] { return api.sign(3.5); }},
    {"sign(-2.0)", [] { return api.sign(-2.0); }},
    {"sign(-0.0)", [] { return api.sign(-0.0); }},
    {"sign(nan)", [] { return api.sign(__builtin_nan("")); }},
    {"consecutive_int_sum(1, 10)", [] { return api.consecutive_int_sum(1, 10); }},
    {"consecutive_int_sum(-5, 5)", [] { return api.consecutive_int_sum(-5, 5); }},
    {"consecutive_int_sum(5, 3)", [] { return api.consecutive_int_sum(5, 3); }},
    {"consecutive_int_sum(0.5, 2.5)", [] { return api.consecutive_int_sum(0.5, 2.5); }},
};

// A list of (call, result) pairs, computed here in native code.
PyObject* consumer_demo(PyObject*, PyObject*) {
  PyObject* out = PyList_New(0);
  if (!out) return nullptr;
  for (const DemoCall& c : demo_calls) {
    PyObject* row = Py_BuildValue("(sd)", c.text, c.run());
    if (!row || PyList_Append(out, row) < 0) {
      Py_XDECREF(row);
      Py_DECREF(out);
      return nullptr;
    }
    Py_DECREF(row);
  }
  return out;
}

PyMethodDef consumer_methods[] = {
    {"sign", consumer_sign, METH_VARARGS, "sign(x) through the numeric module's capsule."},
    {"consecutive_int_sum", consumer_consecutive_int_sum, METH_VARARGS,
     "consecutive_int_sum(s, e) through the numeric module's capsule."},
    {"demo", consumer_demo, METH_NOARGS, "demo() -> list of (call, result) pairs computed natively."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot consumer_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(consumer_exec)},
    {0, nullptr},
};

PyModuleDef consumer_def = {
    PyModuleDef_HEAD_INIT,
    "numfuncs_consumer",
    "Calls velmor.kestin.Math.numfuncs through the capsules of its __pyx_capi__.",
    0,
    consumer_methods,
    consumer_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_numfuncs_consumer() {
  return PyModuleDef_Init(&consumer_def);
}
