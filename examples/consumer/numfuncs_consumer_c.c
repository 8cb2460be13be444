/* numfuncs_consumer_c: the C counterpart of numfuncs_consumer.cpp. Its exec
 * slot fetches both functions through numfuncs.h, so a missing or mismatched
 * numeric module fails this import with the header's ImportError; afterwards
 * every call goes straight through the pointers. */
#include <Python.h>

#include "velmor/kestin/Math/numfuncs.h"

/* Filled once by the exec slot; the pointers stay valid for the life of the process. */
static velmor_numfuncs_api api;

static int consumer_exec(PyObject* module) {
  (void)module;
  return velmor_numfuncs_import(&api);
}

static PyObject* consumer_sign(PyObject* self, PyObject* args) {
  double x;
  (void)self;
  if (!PyArg_ParseTuple(args, "d:sign", &x)) return NULL;
  return PyFloat_FromDouble(api.sign(x));
}

static PyObject* consumer_consecutive_int_sum(PyObject* self, PyObject* args) {
  double s, e;
  (void)self;
  if (!PyArg_ParseTuple(args, "dd:consecutive_int_sum", &s, &e)) return NULL;
  return PyFloat_FromDouble(api.consecutive_int_sum(s, e));
}

static PyMethodDef consumer_methods[] = {
    {"sign", consumer_sign, METH_VARARGS, "sign(x) through the numeric module's capsule."},
    {"consecutive_int_sum", consumer_consecutive_int_sum, METH_VARARGS,
     "consecutive_int_sum(s, e) through the numeric module's capsule."},
    {NULL, NULL, 0, NULL},
};

static PyModuleDef_Slot consumer_slots[] = {
    {Py_mod_exec, (void*)consumer_exec},
    {0, NULL},
};

static PyModuleDef consumer_def = {
    PyModuleDef_HEAD_INIT,
    "numfuncs_consumer_c",
    "Calls velmor.kestin.Math.numfuncs through the capsules of its __pyx_capi__, from C.",
    0,
    consumer_methods,
    consumer_slots,
    NULL,
    NULL,
    NULL,
};

__attribute__((visibility("default"))) PyObject* PyInit_numfuncs_consumer_c(void) {
  return PyModuleDef_Init(&consumer_def);
}
