"""Allocation-failure sweeps in a child interpreter.

For N = 0, 1, 2, ... the child arms _testcapi.set_nomemory, runs one operation,
disarms, records what happened and runs a check of the next attempt without
injection. Mode 'single' fails only allocation N+1 of the operation; mode
'from' fails every allocation from N+1 on.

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
In mode 'from' every success ends the sweep.
"""
import collections
import json
import os
import re
import select
import subprocess
import tempfile
import textwrap

import support

Entry = collections.namedtuple("Entry", "name file line globals_name module_namespace")
Entry.__doc__ = """One traceback entry: the code object's name and file, the
line, the frame globals' __name__ and whether those globals are the __dict__
of a module object."""

Sweep = collections.namedtuple("Sweep", "records covered complete")
Sweep.__doc__ = """records: one dict per attempt, in order of N; covered: the
number of injection points tried; complete: whether the sweep reached the end
of the operation (rather than max_n or max_faults)."""

FAULTS = ("crashed", "hung")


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


# The child. Its own work between arming and disarming is a few bytecodes
# that do not allocate; results are recorded only once the allocator is back.
_CHILD = r'''
import gc, json, os, resource, select, signal, sys, time, traceback, types
import _testcapi

resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
cfg = json.loads(sys.stdin.read())
sys.stdin.close()
# Protocol lines go to our own copy of stdout; whatever the tested code
# prints ends up in the stderr log instead.
proto = os.dup(1)
os.dup2(2, 1)
single = cfg["mode"] == "single"
ns = {"__name__": "__sweep__"}
exec(compile(cfg["setup"], "<setup>", "exec"), ns)
prepare = compile(cfg["prepare"], "<prepare>", "exec")
op = compile(cfg["op"], "<op>", "exec")
check = compile(cfg["check"], "<check>", "exec") if cfg["check"] else None


def emit(fd, obj):
    data = (json.dumps(obj, default=repr) + "\n").encode()
    while data:
        data = data[os.write(fd, data):]


def text_of(obj):
    try:
        return str(obj)
    except BaseException:
        return "<unprintable>"


def module_namespace(g, seen):
    if id(g) not in seen:
        seen[id(g)] = isinstance(g, dict) and any(
            isinstance(r, types.ModuleType) and r.__dict__ is g for r in gc.get_referrers(g))
    return seen[id(g)]


def describe(exc):
    entries, seen = [], {}
    tb = exc.__traceback__
    while tb is not None:
        f = tb.tb_frame
        g = f.f_globals
        entries.append((f.f_code.co_name, f.f_code.co_filename, tb.tb_lineno,
                        g.get("__name__") if isinstance(g, dict) else None, module_namespace(g, seen)))
        tb = tb.tb_next
    return {"type": type(exc).__name__, "message": text_of(exc), "entries": entries}


def attempt(n, arm=_testcapi.set_nomemory, disarm=_testcapi.remove_mem_hooks, run=exec):
    ns.pop("result", None)
    ns["N"] = n
    run(prepare, ns)
    stop = n + 1 if single else 0
    spin = range(n + 2)
    try:
        arm(n, stop)
        run(op, ns)
    except BaseException as e:
        disarm()
        rec = describe(e)
        rec["outcome"] = "raised"
    else:
        # More than n allocations: one fails unless the op used up the armed one.
        injected = True
        try:
            for _ in spin:
                bytearray(8)
        except BaseException:
            injected = False
        disarm()
        rec = {"outcome": "succeeded", "injected": injected if single else None}
    rec["n"] = n
    rec["result"] = ns.get("result")
    return rec


def run_check():
    if check is None:
        return None
    ns.pop("result", None)
    try:
        exec(check, ns)
    except BaseException as e:
        rec = describe(e)
        rec["outcome"] = "raised"
        return rec
    return {"outcome": "succeeded", "result": ns.get("result")}


def forked(body, n, log):
    """Runs body() in a grandchild; its JSON-able result, or a crashed/hung record."""
    os.ftruncate(log, 0)
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            os.dup2(log, 1)
            os.dup2(log, 2)
            try:
                out = body()
            except BaseException:
                out = {"outcome": "harness-error", "n": n, "message": traceback.format_exc()}
            emit(w, out)
        finally:
            os._exit(0)
    os.close(w)
    data, deadline, hung = b"", time.monotonic() + cfg["timeout"], False
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([r], [], [], left)[0]:
            hung = True
            os.kill(pid, signal.SIGKILL)
            break
        chunk = os.read(r, 65536)
        if not chunk:
            break
        data += chunk
    os.close(r)
    _, status = os.waitpid(pid, 0)
    if hung or not data:
        os.lseek(log, 0, 0)
        tail = os.read(log, 1 << 20)[-4000:].decode("utf-8", "replace")
        return {"outcome": "hung" if hung else "crashed", "n": n, "stderr": tail,
                "signal": os.WTERMSIG(status) if os.WIFSIGNALED(status) and not hung else None,
                "result": None, "check": None}
    return json.loads(data.decode())


def ends(rec):
    return rec["outcome"] == "succeeded" and not rec.get("injected")


log = os.open(os.path.join(cfg["tmpdir"], "grandchild.log"), os.O_RDWR | os.O_CREAT, 0o600)
emit(proto, {"ready": True})
for n in cfg["points"]:
    if cfg["history"] == "fresh":
        def whole():
            rec = attempt(n)
            rec["check"] = run_check()
            return rec
        rec = forked(whole, n, log)
    else:
        rec = attempt(n)
        rec["check"] = forked(run_check, n, log) if check else None
    emit(proto, rec)
    if rec["outcome"] == "harness-error" or (cfg["to_the_end"] and ends(rec)):
        break
    if cfg["history"] == "shared" and rec["outcome"] == "succeeded":
        break
emit(proto, {"done": True})
'''


class HarnessError(RuntimeError):
    """The setup or the harness itself failed (not an attempt)."""


def ends(record):
    """Whether the record closes a sweep: the operation succeeded without
    meeting its failed allocation (in mode 'from', any success)."""
    return record["outcome"] == "succeeded" and not record.get("injected")


def _record(line):
    rec = json.loads(line)
    for part in (rec, rec.get("check") or {}):
        if "entries" in part:
            part["entries"] = [Entry(*e) for e in part["entries"]]
    return rec


def _child_env(path, env):
    full = dict(os.environ)
    if full.get("PYTHONMALLOC", "").endswith("debug"):
        del full["PYTHONMALLOC"]  # a debug allocator would change what N means
    full["PYTHONPATH"] = os.pathsep.join([path or support.PKG, support.HERE])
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
        proc = subprocess.Popen([support.PYTHON, "-c", _CHILD], stdin=subprocess.PIPE,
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
            yield {"outcome": "crashed", "n": points[current], "stderr": _tail(errlog),
                   "signal": -proc.returncode if proc.returncode < 0 else None, "check": None,
                   "result": None}
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()


def sweep(setup_code, op_code, check_code=None, mode="single", max_n=20000, path=None,
          prepare_code="", history="fresh", points=None, timeout=120, max_faults=5, env=None):
    """Sweeps the injection point over op_code in a 3.6 child interpreter.

    setup_code runs once per child, prepare_code before every attempt, both
    without injection and in the namespace that op_code and check_code share;
    any of them may set `result`, which is recorded (op_code's only when it
    succeeds), and N is the injection point of the attempt. path is the folder put first on sys.path (default: the built
    package tree). points replaces 0..max_n by exactly these injection points,
    all of them tried. The sweep gives up after max_faults crashes or hangs.

    Each record has n, outcome ('raised', 'succeeded', 'crashed', 'hung'),
    result and check (the check's own record, or None); 'raised' adds type,
    message and entries (Entry tuples, outermost first); 'succeeded' adds
    injected (see the module docstring); 'crashed' and 'hung' add signal and
    the tail of stderr.
    """
    if mode not in ("single", "from") or history not in ("fresh", "shared"):
        raise ValueError("mode %r, history %r" % (mode, history))
    cfg = {"setup": textwrap.dedent(setup_code), "prepare": textwrap.dedent(prepare_code),
           "op": textwrap.dedent(op_code), "check": textwrap.dedent(check_code or ""),
           "mode": mode, "history": history, "timeout": timeout, "to_the_end": points is None}
    todo = list(points) if points is not None else list(range(max_n + 1))
    records = []
    while todo and len(faults(records)) < max_faults:
        tried = 0
        for rec in _run_child(todo, cfg, path, env):
            records.append(rec)
            tried += 1
            if cfg["to_the_end"] and ends(rec):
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
