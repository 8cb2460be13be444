"""A class whose making meets one failing allocation crashes the process.

Lines: 3.13.0 (not 3.12.1, not 3.13.18).
Outcome: one of the forked children dies by SIGSEGV, or finds that the
class's dict counts an entry it does not hold; the script says which and
exits with status 1.
Interpreter code: Objects/typeobject.c, type_ready -> type_ready_fill_dict ->
type_add_getset, which inserts the class's __dict__ and __weakref__
descriptors with PyDict_SetDefaultRef; that is the dict fault of
dict_setdefault_ref_lock_held (Objects/dictobject.c, see
dict_setdefault_resize.py) when the class namespace's table is full and its
growth fails. PyType_Ready of a static type takes the same path.
Each child makes type("X", (), ns) with allocation n+1 failing, n = 0..99,
then sets attributes of the class it made (which grows its dict).
"""
import os
import signal
import sys

import _testcapi

NS = {"a%d" % i: i for i in range(3)}  # with the class's own entries: full at the descriptors

for n in range(100):
    pid = os.fork()
    if pid == 0:
        _testcapi.set_nomemory(n, n + 1)
        try:
            X = type("X", (), NS)
        except BaseException:
            X = None
        finally:
            _testcapi.remove_mem_hooks()
        if X is not None:
            # The namespace counts an entry its table does not hold.
            if len(X.__dict__) != len(list(X.__dict__)):
                os._exit(3)
            for i in range(20):
                setattr(X, "attr%d" % i, i)
        os._exit(0)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        print("FAULT: type() with allocation %d failing: killed by %s"
              % (n + 1, signal.Signals(os.WTERMSIG(status)).name))
        sys.exit(1)
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 3:
        print("FAULT: type() with allocation %d failing: the class's dict lost an entry it counts"
              % (n + 1))
        sys.exit(1)
print("no fault")
