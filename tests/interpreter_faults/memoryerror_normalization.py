"""With no MemoryError instance left in its free list and no memory to make
one, the interpreter cannot raise MemoryError and ends the process.

Lines: 3.6 to 3.11 (3.6.15, 3.10.13, 3.11.7, the 3.11 debug build
3.11.2-dbg); not 3.12.1, 3.13.0, 3.14.10, 3.15.2, which raise a MemoryError
made in advance.
Outcome: the process dies by SIGABRT ("Fatal Python error:
_PyErr_NormalizeException: Cannot recover from MemoryErrors while
normalizing exceptions."; 3.6 without the function name); lines without the
fault print "no fault" and exit with status 0.
Interpreter code: Python/errors.c, _PyErr_NormalizeException: PyErr_NoMemory
sets the MemoryError type alone, and making its instance
(Objects/exceptions.c, MemoryError_new) needs an allocation once the free
list of 16 instances is used up; that failure sets MemoryError again, and
after 32 rounds the interpreter gives up with a fatal error. A long run of
failed allocations with many MemoryError objects still referenced (the
sweeps with shared history keep the attempts' tracebacks) gets there.
The script holds 20 MemoryError instances and then fails allocations n+1 to
n+1000, n = 0..29, while a list is made and its MemoryError caught.
"""
import _testcapi

held = [MemoryError() for _ in range(20)]  # empties the free list
for n in range(30):
    _testcapi.set_nomemory(n, n + 1000)
    try:
        made = [None] * 1000
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
print("no fault")
