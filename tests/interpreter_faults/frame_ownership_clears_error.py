"""A frame that gives its frame object away on the way out of a failing call
clears the exception being raised, and the call fails without one.

Lines: 3.11, 3.12, 3.13 (3.11.7, 3.12.1, 3.13.0, 3.13.18 and the 3.11 debug
build 3.11.2-dbg); not 3.14.10, 3.15.2, the 3.14 debug build; not 3.6-3.10.
Outcome: the release builds print "FAULT: ..." (the call raised SystemError
"error return without exception set") and exit with status 1; the 3.11
debug build dies by SIGABRT ("_PyEval_EvalFrameDefault: Assertion
`_PyErr_Occurred(tstate)' failed"; where a native caller meets the failed
call: "Fatal Python error: _Py_CheckFunctionResult: a function returned NULL
without setting an exception"); lines without the fault print "no fault" and
exit with status 0.
Interpreter code: Objects/frameobject.c, take_ownership (from
_PyFrame_Clear): when the frame object of the calling frame cannot be made
for the f_back link, it calls PyErr_Clear ("Nothing we can do about it"),
which also drops the MemoryError the frame was leaving with.
The script calls outer() -> inner(), whose frame object is kept alive, with
allocations n+1 to n+w failing, n = 0..29, w = 1..5.
"""
import sys

import _testcapi

held = []


def inner():
    held.append(sys._getframe())  # outlives the call: the frame gives it away
    return [None] * 10


def outer():
    return inner()


for n in range(30):
    for w in range(1, 6):
        held.clear()
        _testcapi.set_nomemory(n, n + w)
        try:
            outer()
        except MemoryError:
            pass
        except SystemError as e:
            _testcapi.remove_mem_hooks()
            print("FAULT: allocations %d-%d failing: SystemError(%r)" % (n + 1, n + w, str(e)))
            sys.exit(1)
        finally:
            _testcapi.remove_mem_hooks()
print("no fault")
