"""A function that fails to be made drops one reference of its code object.

Lines: 3.12, 3.13 (3.12.1, 3.13.0, 3.13.18); not 3.14.10, not 3.15.
Outcome: the script prints "FAULT: ..." and exits with status 1; lines
without the fault print "no fault" and exit with status 0.
Interpreter code: the MAKE_FUNCTION instruction (Python/bytecodes.c, in the
generated Python/generated_cases.c.h): it releases the code object it popped
before it checks whether PyFunction_New succeeded, and its error exit then
releases the same stack entry once more. In a running program the code
object of a nested "def" or "lambda" (importlib's _get_module_lock.<locals>.cb
is one) is then freed while its outer function still uses it.
The script makes a nested function with allocation n+1 failing, n = 0..19,
and compares the inner code object's reference count before and after.
"""
import sys

import _testcapi


def outer():
    def inner():
        pass
    return inner


code = next(c for c in outer.__code__.co_consts if hasattr(c, "co_code"))
extra = [code] * 1000  # a loss must not free it here
for n in range(20):
    before = sys.getrefcount(code)
    _testcapi.set_nomemory(n, n + 1)
    try:
        outer()
    except MemoryError:
        pass
    finally:
        _testcapi.remove_mem_hooks()
    after = sys.getrefcount(code)
    if after < before:
        print("FAULT: allocation %d failing in outer(): %d references to inner's code before, %d after"
              % (n + 1, before, after))
        sys.exit(1)
print("no fault")
