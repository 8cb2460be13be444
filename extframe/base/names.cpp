#include "extframe/base/names.hpp"

namespace extframe {

PyObject* str_cline_in_traceback = nullptr;
PyObject* str_dunder_main = nullptr;
PyObject* str_dunder_name = nullptr;
PyObject* str_dunder_test = nullptr;
PyObject* str_dunder_getstate = nullptr;
PyObject* str_dunder_reduce_ex = nullptr;
PyObject* str_dunder_reduce = nullptr;
PyObject* str_reduce_ext = nullptr;
PyObject* str_dunder_setstate = nullptr;
PyObject* str_setstate_ext = nullptr;
PyObject* str_pyx_capi = nullptr;
PyObject* str_function_source = nullptr;

StringTabEntry frame_strings[] = {
    EXTFRAME_STR(str_cline_in_traceback, "cline_in_traceback", true),
    EXTFRAME_STR(str_dunder_main, "__main__", true),
    EXTFRAME_STR(str_dunder_name, "__name__", true),
    EXTFRAME_STR(str_dunder_test, "__test__", true),
    EXTFRAME_STR(str_dunder_getstate, "__getstate__", true),
    EXTFRAME_STR(str_dunder_reduce_ex, "__reduce_ex__", true),
    EXTFRAME_STR(str_dunder_reduce, "__reduce__", true),
    EXTFRAME_STR(str_reduce_ext, "__reduce_ext__", true),
    EXTFRAME_STR(str_dunder_setstate, "__setstate__", true),
    EXTFRAME_STR(str_setstate_ext, "__setstate_ext__", true),
    EXTFRAME_STR(str_pyx_capi, "__pyx_capi__", true),
    EXTFRAME_STR_END,
};

}  // namespace extframe
