"""Allocation-failure sweeps in a child interpreter.

For N = 0, 1, 2, ... the child arms _testcapi.set_nomemory, runs one operation,
disarms, records what happened and runs a check of the next attempt without
injection. Mode 'single' fails only allocation N+1 of the operation; mode
'from' fails every allocation from N+1 on: for good where the interpreter can
leave its exception handling with nothing left to allocate, else a window of
allocations larger than the whole operation makes (see WINDOW).

The child is a small fork server: it runs the setup once and forks one
grandchild per attempt, so every attempt starts from the same state after the
setup (history='fresh'): N always names the same allocation of the operation, a
crash or hang is pinned to its N, and an attempt that succeeds cannot leave a
half-initialised process behind for the next one. With history='shared' the
attempts run one after another in the child itself, each seeing what the
earlier ones left (a later import after failed ones, warm caches); only the
check is forked off, so that it cannot change what the next attempt sees. A
child that dies there is replaced by a new one that goes on with the next N.

In mode 'single' an attempt that succeeds may still have met its failed
allocation: the interpreter tolerates some (a lookup that swallows the error).
Right after such a success, with the injection still armed, the child
allocates more than N times: if one of those fails, the operation never got to
allocation N+1 and the sweep is complete; otherwise the record says
injected=True and the sweep goes on (with history='shared', in a new child,
since the success may have changed the process for good, as an import does).
In mode 'from' every success ends the sweep, but for one that ran through the
whole window (injected=True).
"""
import collections
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import textwrap

import support
from alloc_child import ends
from months_support import MONTH_NAMES

Entry = collections.namedtuple("Entry", "name file line globals_name module_namespace")
Entry.__doc__ = """One traceback entry: the code object's name and file, the
line, the frame globals' __name__ and whether those globals are the __dict__
of a module object."""

Sweep = collections.namedtuple("Sweep", "records covered complete")
Sweep.__doc__ = """records: one dict per attempt, in order of N; covered: the
number of injection points tried; complete: whether the sweep reached the end
of the operation (rather than max_n or max_faults)."""

CHILD = os.path.join(support.HERE, "alloc_child.py")
FAULTS = ("crashed", "hung")
# Allocations that fail in mode 'from', by line (0: every one from N+1 on).
# From 3.11 an exception handler needs a new int (the instruction offset) on
# entry; when that fails, the MemoryError goes to the same handler, so an
# interpreter with nothing left to allocate loops there for ever (in the
# import system's handlers and in the sweep's own). A finite window lets it
# out once the window is used up; being larger than any operation swept here
# makes (sweep() checks that), it fails everything the operation itself
# would allocate from N+1 on, as failing for good does on the other lines.
WINDOWS = [((3, 11), 50000), ((0, 0), 0)]
WINDOW = next(size for line, size in WINDOWS if sys.version_info >= line)
# Lines whose interpreter drops one reference too many to the code object of
# a function it fails to make (the object of "def" or "lambda" in a running
# function): a failed import can free a code object of the import system that
# is still in use, and the process crashes later on. The sweep holds every
# such code object once more there, so that the attempt goes on to its own
# outcome; each record then names the code objects that lost a reference
# (lost_code).
PINNED_CODE = sys.version_info >= (3, 12)

def lines(first, last=(99,)):
    """Whether the running line is first..last."""
    return first <= sys.version_info[:2] <= last


# Whether a failed import's module object still lives when the sweep looks at
# its entry: from 3.11 the entry's frame has no link to the frame that holds
# the module, so the module is freed with the import's failure and the
# entry's globals can no longer be told to be a module's __dict__ (their
# __name__ still can).
FAILED_MODULE_ALIVE = lines((3, 6), (3, 10))
# The import system's module lock when it cannot allocate one, by line.
LOCK_ERRORS = {("RuntimeError", "can't allocate lock")} | (
    {("RuntimeError", "can't allocate read lock")} if lines((3, 8)) else set())
# The interpreter losing the exception a failed allocation raised, by line:
# a Python function (or the evaluation loop) returns failure without one.
# Addresses are left out (see interpreter_error).
LOST_ERRORS = set()
if lines((3, 10), (3, 10)):
    LOST_ERRORS |= {("SystemError", "_PyEval_EvalFrameDefault returned NULL without setting an exception")}
if lines((3, 11)):
    LOST_ERRORS |= {("SystemError", "error return without exception set")} | {
        ("SystemError", "<function %s> returned NULL without setting an exception" % f)
        for f in ("_find_and_load", "zipimporter.__init__", "EnumType.__getattr__")}
# The standard enum's own messages when it meets a failed allocation while it
# makes a class, by line: 3.10 wraps a failure of __set_name__, from 3.11 a
# member whose value could not be set is reported as such.
ENUM_ERRORS = set()
if lines((3, 10), (3, 11)):
    ENUM_ERRORS |= {("RuntimeError", "Error calling __set_name__ on 'property' instance 'IntEnum'"
                                     " in '_Draining'")}
if lines((3, 11)):
    ENUM_ERRORS |= {("TypeError", "_value_ not set in __new__, unable to create it")}
if lines((3, 13)):
    # Its member descriptors' __set_name__ returning with the failure pending;
    # and from 3.13 a class attribute that cannot be stored (the enum sets
    # __format__ and each member on the half-made class) is reported as
    # missing: the type's __setattr__ renames the MemoryError (reproducer:
    # tests/interpreter_faults/type_setattr_renames_memoryerror.py).
    ENUM_ERRORS |= {("SystemError",
                     "<function _proto_member.__set_name__> returned a result with an exception set")}
    ENUM_ERRORS |= {("AttributeError", "type object 'Months' has no attribute '%s'" % name)
                    for name in ["__format__"] + MONTH_NAMES}


# The interpreter's own fatal errors that end a child, by line. 3.11 loses
# recursion depth on error paths under allocation failure: with history
# 'shared' the loss adds up over the attempts until an attempt a few frames
# deep aborts with "Cannot recover from stack overflow" (plain enum creation
# in a child without our modules does the same). Such a record has outcome
# 'aborted' and names the error (fatal); the sweep goes on in a new child.
ABORTS = {"_Py_CheckRecursiveCall: Cannot recover from stack overflow."} if lines((3, 11), (3, 11)) else set()

# 3.12 and 3.13 corrupt their own dict-keys free list on some allocation-
# failure path: a later dict resize of a fresh dict reads a keys block that
# another dict also uses (memcheck on 3.13.0: an entry count above the block's
# capacity, the block made by the interpreter's own class creation). Seen only
# in the month import sweeps, where the next import's first dict growth meets
# it, also when the injected failure hit none of our steps; on 3.12 rarely and
# depending on what the child did before. Such a record has outcome 'aborted'
# with fatal SEGV_FATAL, on those lines only.
SEGV_FATAL = "segmentation fault of the interpreter after an allocation failure"
SEGV_ABORTS = lines((3, 12), (3, 13))


# A debug build checks its own invariants and aborts where a release build
# goes on: the interpreter's own faults under allocation failure that the
# sweeps meet there, by debug line, as the text of the abort and the
# reproducer (in tests/interpreter_faults/) that shows it without our modules.
# Such a record has outcome 'aborted' and names the text (fatal).
DEBUG_BUILD = hasattr(sys, "gettotalrefcount")
DEBUG_ABORTS = {}
if DEBUG_BUILD and lines((3, 11), (3, 11)):
    DEBUG_ABORTS = {
        # os.stat fills its fields unchecked; the next int arithmetic finds the error.
        "Fatal Python error: _Py_CheckSlotResult: Slot * of type int succeeded with an exception set":
            "os_stat_unchecked_fields",
        # A frame giving its frame object away clears the MemoryError it leaves with.
        "Assertion `_PyErr_Occurred(tstate)' failed": "frame_ownership_clears_error",
        "Fatal Python error: _Py_CheckFunctionResult: a function returned NULL without setting an exception":
            "frame_ownership_clears_error",
        # A failed MAKE_CELL leaves the stack level wrong.
        "Assertion `STACK_LEVEL() == 0' failed": "make_cell_stack_level",
        # No MemoryError can be made once its free list is used up (3.6-3.11;
        # met here only, in the long 'from' sweeps with shared history).
        "Fatal Python error: _PyErr_NormalizeException: Cannot recover from MemoryErrors while"
        " normalizing exceptions.": "memoryerror_normalization",
    }
if DEBUG_BUILD and lines((3, 14), (3, 14)):
    DEBUG_ABORTS = {
        # LIST_APPEND frees its item with the frame's stack pointer not stored.
        "_Py_Dealloc: Assertion `tstate->current_frame == NULL || tstate->current_frame->stackpointer"
        " != NULL' failed": "list_append_dealloc",
    }


def _aborted(rec):
    if rec["signal"] == signal.SIGABRT and rec["outcome"] == "crashed":
        for fatal in ABORTS:
            if "Fatal Python error: " + fatal in rec["stderr"]:
                return dict(rec, outcome="aborted", fatal=fatal)
        for fatal in DEBUG_ABORTS:
            if fatal in rec["stderr"]:
                return dict(rec, outcome="aborted", fatal=fatal)
    if SEGV_ABORTS and rec["signal"] == signal.SIGSEGV and rec["outcome"] == "crashed":
        return dict(rec, outcome="aborted", fatal=SEGV_FATAL)
    return rec


def interpreter_error(rec):
    """(type, message) of a raised record, without the addresses that the
    interpreter's messages name objects by."""
    return rec["type"], re.sub(r" at 0x[0-9a-f]+>", ">", rec["message"])


# Every (mode, history) pair a sweep can run in.
MODES = [(mode, history) for mode in ("single", "from") for history in ("fresh", "shared")]


def faults(records):
    """The attempts that killed or stalled the interpreter."""
    return [r for r in records if r["outcome"] in FAULTS]


def native_line(relpath, text):
    """Line number of the first line of a source file (relative to the source
    root) that contains text."""
    root = os.environ.get("VELMOR_SOURCE") or os.path.join(support.HERE, "..", "..")
    with open(os.path.join(root, relpath)) as f:
        for number, line in enumerate(f, 1):
            if text in line:
                return number
    raise LookupError("%r not found in %s" % (text, relpath))


def import_ops(name):
    """The sweep operations of importing module name, by mode. When only one
    allocation fails, the import statement itself. When every allocation from
    N on fails, the finder's own error handling aborts the 3.6 interpreter
    ("Cannot recover from MemoryErrors while normalizing exceptions") long
    before the module is reached, so that mode starts from the ModuleSpec the
    finder returned: the create and exec phases and the import system's
    bookkeeping around them. The setup binds NAME to name and imports
    importlib.util and importlib._bootstrap."""
    return {
        "single": dict(op_code="sys.modules.pop(NAME, None)\nimport %s" % name),
        "from": dict(prepare_code="sys.modules.pop(NAME, None)\nspec = importlib.util.find_spec(NAME)\n",
                     op_code="importlib._bootstrap._load(spec)"),
    }


class HarnessError(RuntimeError):
    """The setup or the harness itself failed (not an attempt)."""


def _record(line):
    rec = json.loads(line)
    if rec.get("outcome") == "crashed":
        rec = _aborted(rec)
    for part in (rec, rec.get("check") or {}):
        if "entries" in part:
            part["entries"] = [Entry(*e) for e in part["entries"]]
    return rec


def _child_env(path, env):
    full = dict(os.environ)
    if full.get("PYTHONMALLOC", "").endswith("debug"):
        del full["PYTHONMALLOC"]  # a debug allocator would change what N means
    full["PYTHONPATH"] = os.pathsep.join([path or support.PKG, support.HERE])
    full["VELMOR_SWEEP_PARENT"] = str(os.getpid())
    full.update(env or {})
    return full


def _tail(f):
    f.seek(0)
    return f.read()[-4000:].decode("utf-8", "replace")


def _run_child(points, cfg, path, env):
    """Runs one child over points and yields its records; when the child dies
    or stalls mid-way, the last record is a crashed or hung one for the point
    it was at."""
    with tempfile.TemporaryDirectory(prefix="velmor-sweep-") as tmpdir, \
            tempfile.TemporaryFile() as errlog:
        proc = subprocess.Popen([support.PYTHON, CHILD], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=errlog, env=_child_env(path, env))
        try:
            proc.stdin.write(json.dumps(dict(cfg, points=points, tmpdir=tmpdir)).encode())
            proc.stdin.close()
            fd = proc.stdout.fileno()
            buf, ready, current = b"", False, 0
            # Grandchildren have their own deadline; this one catches a stalled
            # child (an attempt of history='shared', or the setup).
            limit = 2 * cfg["timeout"] + 30
            while True:
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    rec = _record(line.decode())
                    if rec.get("ready"):
                        ready = True
                    elif rec.get("done"):
                        return
                    elif rec["outcome"] == "harness-error":
                        raise HarnessError(rec["message"])
                    else:
                        current += 1
                        yield rec
                if not select.select([fd], [], [], limit)[0]:
                    proc.kill()
                    proc.wait()
                    if not ready:
                        raise HarnessError("setup did not finish:\n" + _tail(errlog))
                    yield {"outcome": "hung", "n": points[current], "signal": None,
                           "stderr": _tail(errlog), "check": None, "result": None}
                    return
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                buf += chunk
            proc.wait()
            if not ready or current >= len(points):
                raise HarnessError("child exited with %s:\n%s" % (proc.returncode, _tail(errlog)))
            yield _aborted({"outcome": "crashed", "n": points[current], "stderr": _tail(errlog),
                            "signal": -proc.returncode if proc.returncode < 0 else None,
                            "check": None, "result": None})
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()


def sweep(setup_code, op_code, check_code=None, mode="single", max_n=20000, path=None,
          prepare_code="", history="fresh", points=None, timeout=120, max_faults=5, env=None):
    """Sweeps the injection point over op_code in a child interpreter.

    setup_code runs once per child, prepare_code before every attempt, both
    without injection and in the namespace that op_code and check_code share;
    any of them may set `result`, which is recorded (op_code's only when it
    succeeds), and N is the injection point of the attempt. path is the folder put first on sys.path (default: the built
    package tree). points replaces 0..max_n by exactly these injection points,
    all of them tried. The sweep gives up after max_faults crashes or hangs.

    Each record has n, outcome ('raised', 'succeeded', 'crashed', 'hung',
    'aborted': see ABORTS),
    result and check (the check's own record, or None); 'raised' adds type,
    message and entries (Entry tuples, outermost first); 'succeeded' adds
    injected (see the module docstring); 'crashed' and 'hung' add signal and
    the tail of stderr.
    """
    if mode not in ("single", "from") or history not in ("fresh", "shared"):
        raise ValueError("mode %r, history %r" % (mode, history))
    cfg = {"setup": textwrap.dedent(setup_code), "prepare": textwrap.dedent(prepare_code),
           "op": textwrap.dedent(op_code), "check": textwrap.dedent(check_code or ""),
           "mode": mode, "window": WINDOW if mode == "from" else 0, "pin_code": PINNED_CODE, "history": history, "timeout": timeout, "to_the_end": points is None}
    todo = list(points) if points is not None else list(range(max_n + 1))
    records = []
    while todo and len(faults(records)) < max_faults:
        tried = 0
        for rec in _run_child(todo, cfg, path, env):
            records.append(rec)
            tried += 1
            if cfg["to_the_end"] and ends(rec):
                if cfg["window"] and rec["n"] >= cfg["window"]:
                    raise HarnessError("the operation makes %d allocations, more than the window"
                                       " of %d" % (rec["n"], cfg["window"]))
                return Sweep(records, len(records), True)
            if len(faults(records)) >= max_faults:
                break
        if not tried:
            raise HarnessError("child tried no point")
        todo = todo[tried:]
    return Sweep(records, len(records), points is not None and not todo)


def module_entries(record, filename):
    """The entries of a raised record whose code object names filename."""
    return [e for e in record.get("entries", ()) if e.file == filename]


SUFFIX = re.compile(r"^(?P<func>.*?)(?: \((?P<src>[^()]+):(?P<line>\d+)\))?$")


def split_name(name):
    """(function name, native source, native line) of an entry name; the last
    two are None when the name carries no native-line suffix."""
    m = SUFFIX.match(name)
    line = m.group("line")
    return m.group("func"), m.group("src"), int(line) if line else None
