"""The last-resort MemoryError keeps the traceback of every raise before.

Lines: 3.12 on (3.12.1, 3.13.0, 3.13.18, 3.14.10, 3.15.2); not 3.6 to 3.11,
where no such instance exists: there, with no MemoryError left to take, the
interpreter ends with "Cannot recover from MemoryErrors while normalizing
exceptions" instead, which this script counts as no fault.
Outcome: the script prints "FAULT: ..." and exits with status 1; lines
without the fault print "no fault" and exit with status 0.
Interpreter code: Objects/exceptions.c, get_memory_error: with the free list
of MemoryError instances empty and no memory to make one, it raises the
interpreter's one last-resort instance and leaves its __traceback__ as it
was, so each raise adds its entries in front of the entries of the raises
before. A MemoryError caught in one place then shows frames of another.
The script holds more MemoryErrors than the free list keeps, raises one with
every allocation failing in raised_in_a, then one in raised_in_b, and looks
for raised_in_a in the traceback of the second.
"""
import subprocess
import sys

CHILD = r"""
import _testcapi

def fail_allocating():
    _testcapi.set_nomemory(0, 0)
    try:
        [None] * 1000
    finally:
        _testcapi.remove_mem_hooks()

def raised_in_a():
    fail_allocating()

def raised_in_b():
    fail_allocating()

def caught(f):
    try:
        f()
    except MemoryError as e:
        return e

def names(e):
    tb, out = e.__traceback__, []
    while tb is not None:
        out.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return out

held = [MemoryError() for _ in range(64)]  # more than the free list keeps
first = caught(raised_in_a)
second = caught(raised_in_b)
print("same instance" if first is second else "two instances", names(second))
"""

proc = subprocess.run([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      universal_newlines=True, timeout=120)
if proc.returncode != 0:
    if "Cannot recover from MemoryErrors while normalizing exceptions" in proc.stderr:
        print("no fault: no last-resort instance on this line")
        sys.exit(0)
    print(proc.stdout + proc.stderr)
    sys.exit(2)
if "raised_in_a" in proc.stdout:
    print("FAULT: the second MemoryError's traceback holds the first one's frames:", proc.stdout.strip())
    sys.exit(1)
print("no fault:", proc.stdout.strip())
