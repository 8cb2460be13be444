"""Allocation-failure sweeps in a child interpreter.

For N = 0, 1, 2, ... the child arms the injector, runs one operation,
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
attempts run one after another in one worker forked from the child after the
setup, each seeing what the earlier ones left (a later import after failed
ones, warm caches); only the check is forked off, so that it cannot change
what the next attempt sees. A worker that dies takes the child with it, and
a new child goes on with the next N.

In mode 'single' an attempt that succeeds may still have met its failed
allocation: the interpreter tolerates some (a lookup that swallows the error).
Right after such a success, with the injection still armed, the child
allocates more than N times: if one of those fails, the operation never got to
allocation N+1 and the sweep is complete; otherwise the record says
injected=True and the sweep goes on (with history='shared', in a new worker,
since the success may have changed the process for good, as an import does).
In mode 'from' every success ends the sweep, but for one that ran through the
whole window (injected=True).

A crash is a fault, unless the table of the interpreter's own faults
(interpreter_faults) names it for the running release: then the record is
'aborted' and names the fault (fatal). So is an attempt whose check fails
after a failing allocation that the table names as breaking the
interpreter's own objects (Fault.breaks) for the running release. How many
attempts of a sweep each fault may excuse so is bounded, by sweep, line and
mode (EXCUSED).
"""
import collections
import json
import os
import re
import select
import subprocess
import sys
import tempfile
import textwrap

import interpreter_faults
import support
from alloc_child import FAILURES, ends
from months_support import MONTH_NAMES

Entry = collections.namedtuple("Entry", "name file line globals_name module_namespace")
Entry.__doc__ = """One traceback entry: the code object's name and file, the
line, the frame globals' __name__ and whether those globals are the __dict__
of a module object."""

Sweep = collections.namedtuple("Sweep", "records covered complete mode history")
Sweep.__doc__ = """records: one dict per attempt, in order of N; covered: the
number of injection points tried; complete: whether the sweep reached the end
of the operation (rather than max_n or max_faults); mode and history: as
sweep() was called."""

CHILD = os.path.join(support.HERE, "alloc_child.py")
FAULTS = ("crashed", "hung")
# Allocations that fail in mode 'from' (0: every one from N+1 on). Where the
# interpreter's exception handling cannot be left with nothing to allocate
# (interpreter_faults, handler_loop: in the import system's handlers and in
# the sweep's own), a finite window lets it out once the window is used up;
# being larger than any operation swept here makes (sweep() checks that), it
# fails everything the operation itself would allocate from N+1 on, as
# failing for good does on the other lines.
WINDOW = 50000 if interpreter_faults.active("handler_loop") else 0
# Where the interpreter drops one reference too many to the code object of a
# function it fails to make (interpreter_faults, function_code_reference): a
# failed import can free a code object of the import system that is still in
# use, and the process crashes later on. The sweep holds every such code
# object once more there, so that the attempt goes on to its own outcome;
# each record then names the code objects that lost a reference (lost_code).
PINNED_CODE = interpreter_faults.active("function_code_reference")

def lines(first, last=(99,)):
    """Whether the running line is first..last."""
    return first <= sys.version_info[:2] <= last


# Whether a failed import's module object still lives when the sweep looks at
# its entry: from 3.11 the entry's frame has no link to the frame that holds
# the module, so the module is freed with the import's failure and the
# entry's globals can no longer be told to be a module's __dict__ (their
# __name__ still can).
FAILED_MODULE_ALIVE = lines((3, 6), (3, 10))
# From 3.11 the interpreter drops the exception being raised when it cannot
# make the frame object of a frame it adds a traceback entry for: a
# MemoryError comes instead, without that exception as its context.
ENTRY_FRAME_DROPS = lines((3, 11))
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


def _aborted(rec, chains):
    """rec as the interpreter's own crash if the table says so (see
    interpreter_faults.crash_fault); chains: the injector's call chains of
    the failing allocations the crash may owe to."""
    fault = interpreter_faults.crash_fault(rec, chains)
    if fault:
        return dict(rec, outcome="aborted", fatal=fault)
    # For the report: where the allocations failed, innermost first.
    return dict(rec, failed_in=[interpreter_faults.functions(c)[:12] for c in chains])


def _chains(tmpdir, n, history):
    """The recorded chains of the child's failing allocations that a crash at
    n may owe to: with history 'fresh' attempt n's own, with 'shared' those of
    every attempt up to n in the same worker (each worker starts the log
    anew)."""
    try:
        with open(os.path.join(tmpdir, FAILURES)) as f:
            rows = [line.rstrip("\n").split(" ", 1) for line in f]
    except FileNotFoundError:
        return []
    # The next attempt may be writing its line while this one is read: a
    # line that does not start with its attempt's number is not one yet.
    return [chain for at, chain in (row for row in rows if len(row) == 2 and row[0].isdigit())
            if int(at) == n or (history == "shared" and int(at) < n)]


def interpreter_error(rec):
    """(type, message) of a raised record, without the addresses that the
    interpreter's messages name objects by."""
    return rec["type"], re.sub(r" at 0x[0-9a-f]+>", ">", rec["message"])


# Every (mode, history) pair a sweep can run in.
MODES = [(mode, history) for mode in ("single", "from") for history in ("fresh", "shared")]


def faults(records):
    """The attempts that killed or stalled the interpreter."""
    return [r for r in records if r["outcome"] in FAULTS]


def check_attempts(testcase, sweep, check_one, name):
    """Checks what every sweep with a check must hold, then each attempt with
    check_one(rec), in a subtest of its own: no attempt crashed or hung, the
    sweep reached its end, the interpreter's tabled faults excused no more
    attempts than EXCUSED allows the sweep called name (check_excused), and
    every other attempt raised or succeeded, and so did the check of the
    next attempt after it."""
    testcase.assertEqual(faults(sweep.records), [])
    testcase.assertTrue(sweep.complete, sweep.records[-1])
    check_excused(testcase, sweep, name)
    for rec in sweep.records:
        with testcase.subTest(n=rec["n"]):
            if rec["outcome"] == "aborted":
                continue  # the interpreter's own crash, tabled by release (interpreter_faults)
            testcase.assertIn(rec["outcome"], ("raised", "succeeded"), rec)
            testcase.assertEqual(rec["check"]["outcome"], "succeeded", rec)
            check_one(rec)


# How many attempts of a sweep each of the interpreter's tabled faults may
# excuse ('aborted' records, by the fault they name), by sweep, line and
# mode: {(sweep name, line, mode, history): {fault name: bound}}, the line as
# line_names() names it; a sweep, line and mode not in the table may have
# none excused. A tabled crash is known by its symptom (a signal, a fatal
# error's text, where the failing allocation was), and a fault of ours can
# drive the interpreter into the very same path: up to 3.10 the month import,
# keeping its MemoryErrors alive, ended in the interpreter's "Cannot recover
# from MemoryErrors while normalizing exceptions" at hundreds of injection
# points that the symptom alone excused. So the bounds are what the sweeps
# measured with our code sound, a change that makes more attempts end that
# way fails, and a bound moves only in a reviewed change of this table.
# Measured figures, and how to measure them again: docs/interpreter-lines.md.
EXCUSED = {
    # 3.13.0: a type's dict growth inside PyType_Ready (dict_setdefault_resize).
    ("months import", "3.13.0", "single", "fresh"): {"dict_setdefault_resize": 2},
    ("months import, every failure site", "3.13.0", "single", "fresh"): {"dict_setdefault_resize": 3},
    # The 3.11 debug build's own checks and assertions.
    ("months import", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 68, "frame_ownership_clears_error": 6, "make_cell_stack_level": 2},
    ("months import", "3.11-dbg", "single", "shared"):
        {"os_stat_unchecked_fields": 59, "frame_ownership_clears_error": 6, "make_cell_stack_level": 3},
    ("months import", "3.11-dbg", "from", "fresh"):
        {"frame_ownership_clears_error": 14, "make_cell_stack_level": 1},
    ("months import", "3.11-dbg", "from", "shared"):
        {"frame_ownership_clears_error": 13, "make_cell_stack_level": 2},
    ("months import, every failure site", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 70, "frame_ownership_clears_error": 4, "make_cell_stack_level": 4},
    ("numfuncs import", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 48, "frame_ownership_clears_error": 1, "make_cell_stack_level": 1},
    ("numfuncs import", "3.11-dbg", "single", "shared"):
        {"os_stat_unchecked_fields": 46, "frame_ownership_clears_error": 1, "make_cell_stack_level": 1},
    ("numfuncs import", "3.11-dbg", "from", "fresh"): {"frame_ownership_clears_error": 1},
    ("numfuncs import", "3.11-dbg", "from", "shared"): {"frame_ownership_clears_error": 1},
    ("numfuncs import, every failure site", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 48, "frame_ownership_clears_error": 1, "make_cell_stack_level": 1},
    ("numfuncs suffix, switch on", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 240, "frame_ownership_clears_error": 21, "make_cell_stack_level": 3},
    ("numfuncs suffix, switch off, first attempt", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 240, "frame_ownership_clears_error": 21, "make_cell_stack_level": 3},
    ("numfuncs suffix, switch off, after a failed attempt", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 24},
    ("month functions, unpickling with a wrong checksum", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 12, "frame_ownership_clears_error": 2},
    ("month functions, unpickling with a wrong checksum, free lists drained", "3.11-dbg", "single", "fresh"):
        {"os_stat_unchecked_fields": 14, "frame_ownership_clears_error": 2},
    ("month functions, unpickling with a wrong checksum", "3.11-dbg", "from", "fresh"):
        {"frame_ownership_clears_error": 7},
    ("month functions, unpickling with the checksum", "3.11-dbg", "from", "fresh"):
        {"frame_ownership_clears_error": 1},
    ("month functions, metaclass __getitem__ of a missing name", "3.11-dbg", "from", "fresh"):
        {"frame_ownership_clears_error": 1},
    ("reported error", "3.11-dbg", "from", "fresh"): {"frame_ownership_clears_error": 15},
    ("spent memory errors", "3.11-dbg", "from", "fresh"): {"frame_ownership_clears_error": 15},
    # The 3.14 debug build's assertion in LIST_APPEND.
    ("months import, every failure site", "3.14-dbg", "single", "fresh"): {"list_append_dealloc": 52},
}


def line_names(version=None, debug=None, implementation=None):
    """The names that EXCUSED keys this interpreter's line by, most precise
    first: the release ('3.13.0'), then the line ('3.13'), with '-dbg' for a
    debug build and 'pypy' before them on PyPy."""
    version = version or sys.version_info
    debug = interpreter_faults.DEBUG_BUILD if debug is None else debug
    prefix = "pypy" if (implementation or sys.implementation.name) == "pypy" else ""
    suffix = "-dbg" if debug else ""
    return ["%s%d.%d.%d%s" % ((prefix,) + tuple(version[:3]) + (suffix,)),
            "%s%d.%d%s" % ((prefix,) + tuple(version[:2]) + (suffix,))]


def excused(records):
    """The number of attempts each tabled fault excused: {fault name: count}."""
    return dict(collections.Counter(r["fatal"] for r in records if r["outcome"] == "aborted"))


def excuse_bounds(name, mode, history, table=None, names=None):
    """{fault name: bound} for the sweep called name on the line named names
    (default: the running line's line_names()) in table (default: EXCUSED)."""
    table = EXCUSED if table is None else table
    for line in names or line_names():
        if (name, line, mode, history) in table:
            return table[(name, line, mode, history)]
    return {}


def over_excused(sweep, name):
    """None when no tabled fault excused more attempts of the sweep called
    name than EXCUSED allows it on this line and mode, else what did."""
    counts = excused(sweep.records)
    bounds = excuse_bounds(name, sweep.mode, sweep.history)
    # For measuring the bounds: every sweep's counts, appended to this file.
    log = os.environ.get("VELMOR_EXCUSED_LOG")
    if log:
        with open(log, "a") as f:
            f.write("%r\n" % ((name, line_names()[0], sweep.mode, sweep.history, counts),))
    over = {fault: (count, bounds.get(fault, 0)) for fault, count in counts.items()
            if count > bounds.get(fault, 0)}
    if not over:
        return None
    first = {fault: [r["n"] for r in sweep.records if r.get("fatal") == fault][:10] for fault in over}
    return ("sweep %r, line %s, mode %s/%s: tabled faults excused more attempts (count, bound)"
            " than EXCUSED allows: %r; the first ones: %r"
            % (name, line_names()[1], sweep.mode, sweep.history, over, first))


def check_excused(testcase, sweep, name):
    """Fails the test when over_excused(sweep, name) says so."""
    message = over_excused(sweep, name)
    if message:
        testcase.fail(message)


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


def _record(line, tmpdir, history):
    rec = json.loads(line)
    if rec.get("outcome") == "crashed":
        rec = _aborted(rec, _chains(tmpdir, rec["n"], history))
    elif rec.get("outcome") in ("raised", "succeeded") and (rec.get("check") or {}).get("outcome") == "raised":
        fault = interpreter_faults.breaking_fault(_chains(tmpdir, rec["n"], history))
        if fault:
            rec = dict(rec, outcome="aborted", fatal=fault)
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
                    rec = _record(line.decode(), tmpdir, cfg["history"])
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
            n = points[current]
            yield _aborted({"outcome": "crashed", "n": n, "stderr": _tail(errlog),
                            "signal": -proc.returncode if proc.returncode < 0 else None,
                            "check": None, "result": None}, _chains(tmpdir, n, cfg["history"]))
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
    'aborted': the interpreter's own crash, named by fatal; see the module
    docstring),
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
                return Sweep(records, len(records), True, mode, history)
            if len(faults(records)) >= max_faults:
                break
        if not tried:
            raise HarnessError("child tried no point")
        todo = todo[tried:]
    return Sweep(records, len(records), points is not None and not todo, mode, history)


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
