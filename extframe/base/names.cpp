#include "extframe/base/names.hpp"

namespace extframe {

#define EXTFRAME_STR_DEFINE(slot, text, interned) PyObject* slot = nullptr;
EXTFRAME_FRAME_STRINGS(EXTFRAME_STR_DEFINE)
#undef EXTFRAME_STR_DEFINE
PyObject* str_function_source = nullptr;

StringTabEntry frame_strings[] = {EXTFRAME_FRAME_STRINGS(EXTFRAME_STR_ROW) EXTFRAME_STR_END};

}  // namespace extframe
