"""The interpreter's own faults that the tests table, in one place.

Each fault names the releases that show it, what its reproducer shows there,
the interpreter code it happens in, its reproducers and the sweep outcome it
excuses. A reproducer is a script of tests/interpreter_faults that loads none
of our modules (stdlib and _testcapi only) and shows the fault in bounded
time: it ends by the signal the table names, or exits with status 1 after
printing "FAULT: ...". Where it does not show the fault it exits with status
0. test_interpreter_faults runs every reproducer on the build's line: on a
release the table names it must show the fault, anywhere else it must not,
so an entry that a new patch release made stale fails there instead of
hiding a fault of ours.

A new fault is a script there plus an entry here.
"""
import collections
import os
import re
import signal
import subprocess
import sys

SCRIPTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "interpreter_faults"))

Shows = collections.namedtuple("Shows", "signal text")
Shows.__doc__ = """How a reproducer shows the fault: it ends by signal (None:
exits with status 1), and text is in its output (stdout and stderr)."""

Crash = collections.namedtuple("Crash", "signal fatal chain")
Crash.__doc__ = """A sweep attempt that ended by signal which the sweep
counts as the fault: with fatal, one of those texts (a tuple) on its
stderr; with chain, the interpreter functions (innermost first, each called,
maybe through others, by the next) on the call chain of the failing
allocation that the injector recorded, for the attempt itself or, with shared
history, an earlier attempt of the same process."""

Fault = collections.namedtuple("Fault", "name releases code reproducers excuses crash debug_releases breaks")
Fault.__new__.__defaults__ = (None, None)
Fault.__doc__ = """name; releases, (first, last) ranges of (major, minor,
micro) in which the release builds show the fault (the ones measured are
named in the reproducer's docstring); code, the interpreter code it happens
in; reproducers, (script name in SCRIPTS, Shows or a tuple of Shows, any of
which is the fault) pairs; excuses, the sweep outcome it excuses, in words;
crash, a Crash when that outcome is a crash the sweeps accept, else None;
debug_releases, the ranges for the debug builds (which check their own
invariants and abort where a release build goes on), None: as releases;
breaks, the interpreter functions of a chain (as Crash.chain) whose failing
allocation leaves the interpreter's own objects broken without a crash: an
attempt with that failing allocation whose next import then fails is the
fault too."""

LAST = 99  # no later patch release measured: the range stays open

# The failing allocation of the 3.13.0 dict fault in PyType_Ready: the growth
# of the type's dict while it is filled.
TYPE_READY_GROWTH = ("insertion_resize", "dict_setdefault_ref_lock_held", "type_ready_fill_dict",
                     "type_ready")

FAULTS = [
    Fault("dict_setdefault_resize",
          releases=[((3, 13, 0), (3, 13, 0))],
          code="Objects/dictobject.c, dict_setdefault_ref_lock_held (PyDict_SetDefaultRef,"
               " dict.setdefault): a failed growth of a full table (insert_combined_dict,"
               " insertion_resize) is taken for an insertion; the dict then counts an entry its"
               " table does not hold, and its next growth reads past the block",
          reproducers=(("dict_setdefault_resize.py", Shows(signal.SIGSEGV, "")),
                       ("type_ready_setdefault.py", Shows(None, "FAULT: "))),
          excuses="a SIGSEGV of a month import whose failing allocation was the growth of a type's"
                  " dict while PyType_Ready (type_ready, its body) fills it, in the module's"
                  " ready_static_type of the shared function type and of the metaclass: the type"
                  " is ready, and a later insertion into its dict crashes; or, after the same"
                  " failing allocation, a next import that fails: the type's dict lost the entry"
                  " it counts (the metaclass's pickling method, 'Unable to initialize pickling')",
          crash=Crash(signal.SIGSEGV, None, TYPE_READY_GROWTH),
          breaks=TYPE_READY_GROWTH),
    Fault("function_code_reference",
          releases=[((3, 12, 0), (3, 13, LAST))],
          code="the MAKE_FUNCTION instruction (Python/bytecodes.c): it releases the code object"
               " before it checks PyFunction_New's result, and its error exit releases it again",
          reproducers=(("function_code_reference.py", Shows(None, "FAULT: ")),),
          excuses="the sweep child holds every code object once more (alloc.PINNED_CODE) and names"
                  " the ones that lost a reference (lost_code): importlib's"
                  " _get_module_lock.<locals>.cb is freed while in use otherwise",
          crash=None),
    Fault("memory_error_traceback",
          releases=[((3, 12, 0), (3, LAST, LAST))],
          code="Objects/exceptions.c, get_memory_error: with the free list of MemoryError"
               " instances empty and no memory for another, the one last-resort instance is"
               " raised with the __traceback__ of its raises before",
          reproducers=(("memory_error_traceback.py", Shows(None, "FAULT: ")),),
          excuses="the sweep child clears the traceback of each exception it has described"
                  " (alloc_child.describe): an attempt's MemoryError showed the frames of an"
                  " earlier attempt of the same process deeper than the module's entry",
          crash=None),
    Fault("type_setattr_renames_memoryerror",
          releases=[((3, 13, 0), (3, LAST, LAST))],
          code="Objects/typeobject.c, type_setattro (from 3.14 its helper type_update_dict): a"
               " store into the type's dict that fails, for want of memory too, is raised as"
               " \"type object '%.50s' has no attribute '%U'\"",
          reproducers=(("type_setattr_renames_memoryerror.py", Shows(None, "FAULT: ")),),
          excuses="the standard enum's AttributeErrors naming __format__ or a month on 'Months'"
                  " in place of the MemoryError of a month import (alloc.ENUM_ERRORS)",
          crash=None),
    Fault("frame_ownership_clears_error",
          releases=[((3, 11, 0), (3, 13, LAST))],
          debug_releases=[((3, 11, 0), (3, 11, LAST))],
          code="Objects/frameobject.c, take_ownership (from _PyFrame_Clear): when the calling"
               " frame's frame object cannot be made it clears the error, the MemoryError being"
               " raised included",
          reproducers=(("frame_ownership_clears_error.py",
                        (Shows(None, "FAULT: "), Shows(signal.SIGABRT, "Assertion"),
                         Shows(signal.SIGABRT, "_Py_CheckFunctionResult"))),),
          excuses="on the 3.11 debug build, a sweep attempt ending by SIGABRT with that assertion"
                  " or the check of a function's result",
          crash=Crash(signal.SIGABRT, ("Assertion `_PyErr_Occurred(tstate)' failed",
                                       "Fatal Python error: _Py_CheckFunctionResult: a function"
                                       " returned NULL without setting an exception"), None)),
    Fault("memoryerror_normalization",
          releases=[((3, 6, 0), (3, 11, LAST))],
          code="Python/errors.c, _PyErr_NormalizeException: with the free list of MemoryError"
               " instances used up, making one fails and after 32 rounds the interpreter gives up",
          reproducers=(("memoryerror_normalization.py", Shows(signal.SIGABRT, "Cannot recover")),),
          excuses="a sweep attempt ending by SIGABRT with \"Cannot recover from MemoryErrors while"
                  " normalizing exceptions\", no more often than alloc.EXCUSED allows: nowhere, as"
                  " measured (our MemoryErrors held alive ended the month import that way)",
          crash=Crash(signal.SIGABRT, ("Cannot recover from MemoryErrors while normalizing exceptions",),
                      None)),
    Fault("memoryerror_chaining_recursion",
          releases=[((3, 6, 0), (3, 11, LAST))],
          code="Python/errors.c, PyErr_SetObject: while an exception is handled, the MemoryError"
               " being raised is made at once to take it as its context; with the free list of"
               " instances used up that fails, raises MemoryError again and recurses past the"
               " recursion limit",
          reproducers=(("memoryerror_chaining_recursion.py", Shows(signal.SIGABRT, "Cannot recover")),),
          excuses="a sweep attempt ending by SIGABRT with \"Cannot recover from stack overflow.\","
                  " no more often than alloc.EXCUSED allows: nowhere, as measured (the 3.6 'from'"
                  " sweeps of the month import met it while our MemoryErrors were held alive)",
          crash=Crash(signal.SIGABRT, ("Cannot recover from stack overflow.",), None)),
    Fault("os_stat_unchecked_fields",
          releases=[],
          debug_releases=[((3, 11, 0), (3, 11, LAST))],
          code="Modules/posixmodule.c, _pystat_fromstructstat and fill_time: the fields' ints are"
               " made without a check of each, and the next int arithmetic runs with the error set",
          reproducers=(("os_stat_unchecked_fields.py", Shows(signal.SIGABRT, "_Py_CheckSlotResult")),),
          excuses="on the 3.11 debug build, a sweep attempt ending by SIGABRT in the check of an"
                  " int slot's result",
          crash=Crash(signal.SIGABRT, ("Fatal Python error: _Py_CheckSlotResult: Slot * of type int"
                                       " succeeded with an exception set",), None)),
    Fault("make_cell_stack_level",
          releases=[],
          debug_releases=[((3, 11, 0), (3, 11, LAST))],
          code="Python/ceval.c, MAKE_CELL: a failed PyCell_New leaves through resume_with_error"
               " with the stack pointer not stored, and the error exit finds a wrong stack level",
          reproducers=(("make_cell_stack_level.py", Shows(signal.SIGABRT, "STACK_LEVEL()")),),
          excuses="on the 3.11 debug build, a sweep attempt ending by SIGABRT in that assertion",
          crash=Crash(signal.SIGABRT, ("Assertion `STACK_LEVEL() == 0' failed",), None)),
    Fault("list_append_dealloc",
          releases=[],
          debug_releases=[((3, 14, 0), (3, 14, LAST))],
          code="LIST_APPEND (Python/bytecodes.c): a list that cannot grow frees the item with the"
               " frame's stack pointer not stored, and _Py_Dealloc asserts it is",
          reproducers=(("list_append_dealloc.py", Shows(signal.SIGABRT, "_Py_Dealloc")),),
          excuses="on the 3.14 debug build, a sweep attempt ending by SIGABRT in that assertion",
          crash=Crash(signal.SIGABRT, ("_Py_Dealloc: Assertion `tstate->current_frame == NULL ||"
                                       " tstate->current_frame->stackpointer != NULL' failed",), None)),
    Fault("dict_clear_during_insert",
          releases=[],
          debug_releases=[((3, 11, 0), (3, 11, LAST))],
          code="Objects/dictobject.c, insertdict: a stored key's __eq__ that empties the dict and"
               " stores a str key puts a fresh str-only table in, and the key that is no str goes"
               " into it",
          reproducers=(("dict_clear_during_insert.py", Shows(signal.SIGABRT, "unicode_get_hash")),),
          excuses="the fuzzer lets its keys learn their dict only after the key that is no str is"
                  " in, on the 3.11 debug build as on 3.7 and 3.8 (fuzz_calls_child)",
          crash=None),
    Fault("dict_nonstr_key_lookup",
          releases=[((3, 6, 0), (3, 9, LAST)), ((3, 11, 0), (3, 13, 0))],
          debug_releases=[((3, 11, 0), (3, 11, LAST))],
          code="Objects/dictobject.c, insertdict and the str-only lookup: a key that is no str"
               " goes into the str-only table that a stored key's __eq__ put in, and a str lookup"
               " of the same hash then reads it as a str",
          reproducers=(("dict_nonstr_key_lookup.py",
                        (Shows(signal.SIGSEGV, ""), Shows(signal.SIGABRT, ""))),),
          excuses="on 3.7 and 3.8, where the fuzzer's own keys met it, its keys learn their dict"
                  " only after the key that is no str is in (fuzz_calls_child, NON_STR_INSERT_UNSAFE)",
          crash=None),
    Fault("handler_loop",
          releases=[((3, 11, 0), (3, 12, LAST)), ((3, 13, 0), (3, 13, 0))],
          code="Python/ceval.c, exception_unwind: a handler that needs the instruction offset"
               " pushes it as a new int; when that fails, the MemoryError goes to the same handler",
          reproducers=(("handler_loop.py", Shows(None, "FAULT: ")),),
          excuses="the sweeps' mode 'from' fails a window of allocations (alloc.WINDOW) instead of"
                  " every one for good",
          crash=None),
]


def release(version=None):
    return tuple((version or sys.version_info)[:3])


DEBUG_BUILD = hasattr(sys, "gettotalrefcount")


def named(fault, version=None):
    """Whether the table names this release, of this kind of build, for the fault."""
    at = release(version)
    ranges = fault.debug_releases if DEBUG_BUILD and fault.debug_releases is not None else fault.releases
    return any(first <= at <= last for first, last in ranges)


def active(name, version=None):
    """Whether the fault called name shows on this release."""
    return any(f.name == name and named(f, version) for f in FAULTS)


def run_reproducer(script, python=None, timeout=300):
    """(returncode, output) of one reproducer run with python (default: this
    interpreter), in an environment that finds none of our modules."""
    # Nor the sanitizer runtime of our build: it would take a reproducer's
    # signal for a report of its own.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PYTHON", "VELMOR", "ASAN_", "UBSAN_")) and k != "LD_PRELOAD"}
    proc = subprocess.run([python or sys.executable, "-X", "faulthandler", os.path.join(SCRIPTS, script)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=SCRIPTS, env=env,
                          timeout=timeout)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def shown(shows, returncode, output):
    """Whether a reproducer's run shows the fault as shows (a Shows, or a
    tuple of them, any of which will do) says."""
    if not isinstance(shows, Shows):
        return any(shown(one, returncode, output) for one in shows)
    return returncode == (-shows.signal if shows.signal else 1) and shows.text in output


# The call chain of a failing allocation, as the injector records it
# (tests/probe/alloc_probe.cpp): "object+0xoffset" words, innermost first.
_FRAME = re.compile(r"^(?P<object>.+)\+0x(?P<offset>[0-9a-f]+)$")


def functions(chain):
    """The functions of a recorded chain, innermost first, inlined ones
    included, as the objects' own debug information names them (addr2line);
    '?' where it names none."""
    frames = [_FRAME.match(word) for word in chain.split()]
    by_object = collections.defaultdict(list)
    for frame in frames:
        if frame:
            by_object[frame.group("object")].append(frame.group("offset"))
    named_at = {}
    for obj, offsets in by_object.items():
        try:
            out = subprocess.run(["addr2line", "-a", "-f", "-i", "-e", obj] + ["0x" + o for o in offsets],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        # Each address as "0x...", then function and place, per inlined level.
        current = None
        for line in out.decode("utf-8", "replace").splitlines():
            if re.match(r"^0x[0-9a-f]+$", line):
                current = named_at.setdefault((obj, "%x" % int(line, 16)), [])
                expect_name = True
            elif current is not None:
                if expect_name:
                    current.append(line)
                expect_name = not expect_name
    names = []
    for frame in frames:
        key = frame and (frame.group("object"), "%x" % int(frame.group("offset"), 16))
        names.extend(named_at.get(key) or ["?"])
    return names


def chain_matches(crash, chain):
    """Whether the functions the crash names appear on the chain in order."""
    return _in_order(crash.chain, chain)


def _in_order(names, chain):
    at = 0
    for name in functions(chain):
        if at < len(names) and name == names[at]:
            at += 1
    return at == len(names)


def breaking_fault(chains):
    """The name of the fault whose breaking allocation (Fault.breaks) is on
    one of the chains for this release, or None."""
    for fault in FAULTS:
        if fault.breaks and named(fault) and any(_in_order(fault.breaks, c) for c in chains):
            return fault.name
    return None


def crash_fault(rec, chains):
    """The name of the fault that a crashed sweep record is, or None: the
    record's signal, the running release, a fatal error's text and the chains
    of the failing allocations it may owe to (see Crash), as the table says."""
    for fault in FAULTS:
        crash = fault.crash
        if crash is None or not named(fault) or rec.get("signal") != crash.signal:
            continue
        if crash.fatal is not None and not any(text in rec.get("stderr", "") for text in crash.fatal):
            continue
        if crash.chain is not None and not any(chain_matches(crash, c) for c in chains):
            continue
        return fault.name
    return None
