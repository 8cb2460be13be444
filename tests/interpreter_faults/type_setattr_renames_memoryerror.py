"""A class attribute that cannot be stored for want of memory is reported as
missing: the MemoryError becomes an AttributeError.

Lines: 3.13 and later (3.13.0, 3.13.18, 3.14.10, 3.15.2, the 3.14 debug
build); not 3.6-3.12 (3.12.1), which raise MemoryError.
Outcome: the script prints "FAULT: ..." and exits with status 1; lines
without the fault print "no fault" and exit with status 0.
Interpreter code: Objects/typeobject.c, type_setattro (the type's
__setattr__; from 3.14 its helper type_update_dict): when the store into the
type's dict fails, whatever the reason (here the dict cannot grow), it raises
"type object '%.50s' has no attribute '%U'" in place of the error. The
standard enum sets each member on its class that way (EnumType.__setattr__
from _proto_member.__set_name__), so a failed allocation while an enum class
is made reads "type object 'Months' has no attribute 'December'".
The script stores an attribute on fresh classes of 0..39 attributes (so that
some store must grow the dict) with allocation n+1 failing, n = 0..9, and
looks at what the store raised.
"""
import gc
import sys

import _testcapi

gc.disable()  # a collection's own callbacks would meet the failure too

faults = []
for size, n in ((size, n) for size in range(40) for n in range(10)):
    cls = type("Months", (), {"a%d" % i: i for i in range(size)})
    _testcapi.set_nomemory(n, n + 1)
    try:
        cls.December = 12
    except AttributeError as e:
        error = e
    except MemoryError:
        error = None
    else:
        error = None
    finally:
        _testcapi.remove_mem_hooks()
    if error is not None:
        faults.append("allocation %d failing in the store: AttributeError(%r)" % (n + 1, str(error)))
if faults:
    print("FAULT: " + faults[0])
    sys.exit(1)
print("no fault")
