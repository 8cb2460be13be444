"""With no MemoryError instance left in its free list and no memory to make
one, a MemoryError raised while another exception is being handled recurses
until the interpreter ends the process.

Lines: 3.6 to 3.11 (3.6.15, 3.7.16, 3.8.18, 3.9.18, 3.10.13, 3.11.7 and the
3.11 debug build 3.11.2-dbg); not 3.12.1, 3.13.0, which raise a MemoryError
made in advance.
Outcome: the process dies by SIGABRT ("Fatal Python error: Cannot recover
from stack overflow."; from 3.9 with the function name
_Py_CheckRecursiveCall); lines without the fault print "no fault" and exit
with status 0.
Interpreter code: Python/errors.c, PyErr_SetObject: with an exception being
handled it makes the new exception's instance at once, to chain the handled
one as its context; for MemoryError that needs an allocation once the free
list is used up (Objects/exceptions.c, MemoryError_new), whose failure calls
PyErr_NoMemory and so PyErr_SetObject again. The recursion check stops it
once with a RecursionError whose own message cannot be made either, and the
next round passes the limit the interpreter allows for recovering.
The script holds 20 MemoryError instances and then, inside an except block,
fails every allocation from n+1 on, n = 0..29, while a list is made.
"""
import _testcapi

held = [MemoryError() for _ in range(20)]  # empties the free list
for n in range(30):
    try:
        raise KeyError("being handled")
    except KeyError:
        _testcapi.set_nomemory(n, 0)
        try:
            made = [None] * 1000
        except MemoryError:
            pass
        finally:
            _testcapi.remove_mem_hooks()
print("no fault")
