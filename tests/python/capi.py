"""The C API calls the tests make directly, through the build's own helper
module (tests/capi): ctypes.pythonapi exists on CPython only. Loaded from its
file, so that sys.path (which the sweeps' attempts search) stays as it was."""
import importlib.machinery
import importlib.util
import os
import sys


def _load():
    folder = os.environ.get("VELMOR_CAPI") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "capi")
    name = "_velmor_capi"
    if name in sys.modules:
        return sys.modules[name]
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = os.path.join(folder, name + suffix)
        if os.path.exists(path):
            spec = importlib.util.spec_from_file_location(name, path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            sys.modules[name] = module
            return module
    raise ImportError("no %s module of this interpreter in %s: build the tests first" % (name, folder))


_capi = _load()
call = _capi.call
capsule_name = _capi.capsule_name
capsule_pointer = _capi.capsule_pointer
code_new_empty = _capi.code_new_empty
exec_def = _capi.exec_def
from_def_and_spec = _capi.from_def_and_spec
init_def = _capi.init_def
init_slot = _capi.init_slot
sequence_item = _capi.sequence_item
type_name = _capi.type_name
type_flags = _capi.type_flags
keywords = _capi.keywords
int_slot = _capi.int_slot
aside = _capi.aside
type_basicsize = _capi.type_basicsize


def _passes_non_str_keys(call):
    try:
        return call() == {1: 2}
    except TypeError:
        return False


# Whether a keyword dict with a non-str key reaches a C callee: through the
# C API's call, and through f(**kwargs). CPython hands it on both ways;
# PyPy's calls refuse it first, with their own message.
C_CALL_PASSES_NON_STR_KEYS = _passes_non_str_keys(lambda: call(keywords, (), {1: 2}))
STAR_CALL_PASSES_NON_STR_KEYS = _passes_non_str_keys(lambda: keywords(**{1: 2}))
# The type the interpreter gives a C function of an extension module.
C_FUNCTION_TYPE = type(_capi.call)
