"""With every allocation failing from some point on, the import system's
exception handling is never left.

Lines: 3.11, 3.12, 3.13.0 (3.11.7, 3.12.1, 3.13.0); not 3.6-3.10, not 3.13.18, 3.14.10
or 3.15.
Outcome: the script prints "FAULT: ..." and exits with status 1 when a
forked child is still running after LIMIT seconds (it is then killed);
lines without the fault print what the children did and exit with status 0.
Interpreter code: the evaluation loop's exception unwinding
(Python/ceval.c, exception_unwind): entering a handler that needs the
instruction offset pushes it as a new int object (PyLong_FromLong); when
that allocation fails, the MemoryError is unwound to the same handler, which
needs the same allocation again, for ever. The import system's
_ModuleLockManager and _load_unlocked handlers are such handlers.
Each child loads a stdlib module from its spec (importlib._bootstrap._load)
with every allocation from n+1 on failing, for a few n.
"""
import importlib._bootstrap
import importlib.util
import os
import signal
import sys
import time

import _testcapi

LIMIT = 10
spec = importlib.util.find_spec("fractions")
ends = []
for n in (100, 200, 400):
    pid = os.fork()
    if pid == 0:
        os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        try:
            try:
                _testcapi.set_nomemory(n, 0)
                importlib._bootstrap._load(spec)
            except BaseException:
                pass
        finally:
            _testcapi.remove_mem_hooks()
        os._exit(0)
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.02)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print("FAULT: allocations from %d on failing: the child still ran after %d s" % (n + 1, LIMIT))
        sys.exit(1)
    ends.append("status %d" % status)
print("no fault: the children ended with %s" % ", ".join(ends))
