"""os.stat goes on filling its result after a field could not be made.

Lines: the 3.11 debug build (3.11.2-dbg), which checks; the release builds
go on with the error set unseen.
Outcome: the debug build dies by SIGABRT ("Fatal Python error:
_Py_CheckSlotResult: Slot * of type int succeeded with an exception set");
lines without the fault print "no fault" and exit with status 0.
Interpreter code: Modules/posixmodule.c, _pystat_fromstructstat and its
fill_time: the int objects of the fields are made one after another without
a check of each, so with one allocation failing the next arithmetic on an
int (fill_time's seconds times 10**9 for the _ns fields) runs with the
MemoryError pending. The import system's path finders call os.stat on every import.
The script calls os.stat with allocation n+1 failing, n = 0..59.
"""
import os
import sys

import _testcapi

for n in range(60):
    _testcapi.set_nomemory(n, n + 1)
    try:
        os.stat(sys.executable)
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
print("no fault")
