"""What a user of an installed wheel relies on, checked from outside the clone:

    python tools/wheel_check.py SITE_PACKAGES

both modules load from SITE_PACKAGES, Months has its twelve members and globals,
members and the class pickle by reference (into another process too), and both capsules of __pyx_capi__ open
under their signatures and compute. Runs on every line from 3.6 on; prints one line
naming the interpreter and the C library.
"""
import sys

if sys.argv[1:] in (["-h"], ["--help"]):
    sys.stdout.write(__doc__)
    sys.exit(0)

import ctypes
import os
import pickle
import platform
import subprocess

import velmor.kestin.Math.numfuncs as numfuncs
import velmor.tradingday.Enums.Months as months

NAMES = ("January", "February", "March", "April", "May", "June", "July", "August",
         "September", "October", "November", "December")

site = os.path.realpath(sys.argv[1])
for module in (numfuncs, months):
    where = os.path.realpath(module.__file__)
    assert where.startswith(site + os.sep), (module.__name__, where, site)

from enum import IntEnum  # noqa: E402

from velmor.tradingday.Enums.Months import Months  # noqa: E402

assert issubclass(Months, IntEnum), Months.__mro__
assert Months.__module__ == "velmor.tradingday.Enums.Months", Months.__module__
assert [(m.name, int(m)) for m in Months] == [(n, i) for i, n in enumerate(NAMES, 1)], list(Months)
for name in NAMES:
    assert getattr(months, name) is Months[name], name
for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
    assert pickle.loads(pickle.dumps(Months, protocol)) is Months, protocol
    for member in Months:
        assert pickle.loads(pickle.dumps(member, protocol)) is member, (member, protocol)
# By reference: a process that has not imported the module yet gets the same member.
blob = pickle.dumps([Months.March, {Months.May: Months.December}])
other = subprocess.run(
    [sys.executable, "-c", "import pickle, sys; m = pickle.loads(sys.stdin.buffer.read()); "
     "print(repr(m), type(m[0]).__module__, m[0] is sys.modules[type(m[0]).__module__].March)"],
    input=blob, stdout=subprocess.PIPE, check=True)
assert other.stdout.decode().split() == [
    "[<Months.March:", "3>,", "{<Months.May:", "5>:", "<Months.December:", "12>}]",
    "velmor.tradingday.Enums.Months", "True"], other.stdout

get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
get_pointer.restype = ctypes.c_void_p
get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
capsules = numfuncs.__pyx_capi__
assert list(capsules) == ["sign", "consecutive_int_sum"], list(capsules)
sign = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double)(
    get_pointer(capsules["sign"], b"double (double)"))
consecutive_int_sum = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double, ctypes.c_double)(
    get_pointer(capsules["consecutive_int_sum"], b"double (double, double)"))
assert (sign(-2.5), sign(0.0), sign(3.0)) == (-1.0, 0.0, 1.0)
assert (consecutive_int_sum(1, 10), consecutive_int_sum(3, 3)) == (55.0, 3.0)

# The running C library's own answer (platform.libc_ver reads the executable's bytes).
print("both modules work: Python %s, %s, from %s" % (
    platform.python_version(), os.confstr("CS_GNU_LIBC_VERSION"), site))
