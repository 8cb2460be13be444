/*
 * Defines the frame's string slots, null at first, and their table.
 */
#include "extframe/base/names.hpp"

namespace extframe {

EXTFRAME_FRAME_STRINGS(EXTFRAME_STR_DEFINE)
PyObject* str_function_source = nullptr;

// Leaves out str_function_source, whose text each module supplies.
const StringTabEntry frame_strings[] = {EXTFRAME_FRAME_STRINGS(EXTFRAME_STR_ROW) EXTFRAME_STR_END};

}  // namespace extframe
