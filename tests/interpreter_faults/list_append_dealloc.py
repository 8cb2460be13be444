"""A list comprehension whose list cannot grow frees the item it was adding
while its frame's stack is not in a state to be looked at.

Lines: the 3.14 debug build (3.14.10-dbg), which checks; the release builds
(3.14.10, 3.15.2) raise the MemoryError as they should.
Outcome: the debug build dies by SIGABRT ("_Py_Dealloc: Assertion
`tstate->current_frame == NULL || tstate->current_frame->stackpointer !=
NULL' failed"); lines without the fault print "no fault" and exit with
status 0.
Interpreter code: the LIST_APPEND instruction (Python/bytecodes.c, in the
generated Python/generated_cases.c.h) calls _PyList_AppendTakeRef with the
stack pointer not stored in the frame; when the list's growth fails
(_PyList_AppendTakeRefListResize) the item is released there, and an item
that this frees (a bound method made for the list) reaches _Py_Dealloc,
which asserts that the running frame's stack pointer is stored.
The script builds a list of fresh bound methods with allocation n+1 failing,
n = 0..39.
"""
import _testcapi

for n in range(40):
    _testcapi.set_nomemory(n, n + 1)
    try:
        held = [[].append for _ in range(100)]
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
print("no fault")
