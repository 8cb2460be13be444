"""A function whose cell cannot be made leaves with a wrong stack level.

Lines: the 3.11 debug build (3.11.2-dbg), which checks; the release builds
raise the MemoryError as they should.
Outcome: the debug build dies by SIGABRT ("_PyEval_EvalFrameDefault:
Assertion `STACK_LEVEL() == 0' failed"); lines without the fault print
"no fault" and exit with status 0.
Interpreter code: Python/ceval.c, the MAKE_CELL instruction at the start
of a function with a cell variable: when PyCell_New fails it leaves through
resume_with_error, which takes the stack pointer from a frame that has not
stored one yet, so the error exit finds a stack level other than zero.
The script calls a function with a cell variable with allocation n+1
failing, n = 0..19.
"""
import _testcapi


def outer():
    x = 1

    def inner():
        return x
    return inner


for n in range(20):
    _testcapi.set_nomemory(n, n + 1)
    try:
        outer()
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
print("no fault")
