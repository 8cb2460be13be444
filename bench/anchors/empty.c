/* Import-time anchor: an extension module that does nothing, the floor of
 * loading any extension module. bench/figures builds it under each module's
 * dotted name: -DANCHOR_LEAF=numfuncs (the PyInit_ suffix). */
#include <Python.h>

#define ANCHOR_INIT_OF(leaf) PyInit_##leaf
#define ANCHOR_INIT(leaf) ANCHOR_INIT_OF(leaf)
#define ANCHOR_TEXT_OF(leaf) #leaf
#define ANCHOR_TEXT(leaf) ANCHOR_TEXT_OF(leaf)

static PyModuleDef anchor_def = {PyModuleDef_HEAD_INIT, ANCHOR_TEXT(ANCHOR_LEAF), NULL, 0, NULL,
                                 NULL, NULL, NULL, NULL};

PyMODINIT_FUNC ANCHOR_INIT(ANCHOR_LEAF)(void) { return PyModuleDef_Init(&anchor_def); }
