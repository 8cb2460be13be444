"""A dict insertion that fails to grow the table reports success.

Lines: 3.13.0 (not 3.12.1, not 3.13.18).
Outcome: the process dies by SIGSEGV.
Interpreter code: Objects/dictobject.c, dict_setdefault_ref_lock_held (under
PyDict_SetDefaultRef and dict.setdefault): when insert_combined_dict cannot
resize a full table (insertion_resize, dictresize, new_keys_object), it goes
on as if the key were in: the dict counts an entry its table does not hold,
and its next growth copies one entry more than the old block has, reading
past it. Lines without the fault raise MemoryError and the dict stays sound:
the script then prints its size and exits with status 0.
"""
import _testcapi

d = {}
for i in range(5):  # an 8-slot table holds 5 entries: full
    d["k%d" % i] = i
_testcapi.set_nomemory(0, 1)  # the next allocation fails: the table's growth
try:
    d.setdefault("extra", 0)
except BaseException as e:  # MemoryError; 3.13.0 raises SystemError
    print(type(e).__name__)
finally:
    _testcapi.remove_mem_hooks()
d["another"] = 1  # grows the table
del d
print("sound")
