"""The child interpreter of an allocation-failure sweep (see alloc.py):

    python alloc_child.py < config.json

The configuration (setup, prepare, op and check code, mode, window, history,
points, timeout, tmpdir, to_the_end) comes as JSON on stdin; one JSON record per
attempt goes to stdout. Its own work between arming and disarming is a few
bytecodes that do not allocate; results are recorded only once the allocator
is back.

The injector is the build's alloc_probe (tests/probe): _testcapi.set_nomemory's
counting, plus the call chain of the first failing allocation of an attempt,
which it also writes to failures.log in tmpdir as "N chain" lines at once, so
that the chain of an attempt that crashes the process is still known."""
import ctypes, gc, json, os, resource, select, signal, sys, time, traceback, types, weakref

# Where the C API has no allocator hook there is no injector: the sweeps,
# which know it (support.ALLOCATOR_HOOK), never start this child there, and
# the tests that only read its names import it all the same.
if os.environ.get("VELMOR_ALLOCATOR_HOOK", "1") == "1":
    sys.path.append(os.environ["VELMOR_PROBE"])
    try:
        import alloc_probe
    finally:
        del sys.path[-1]
else:
    alloc_probe = types.SimpleNamespace(set_nomemory=None, remove_mem_hooks=None, set_log=None)


# The injector's chains of failing allocations, in tmpdir.
FAILURES = "failures.log"


# How a forked process leaves: without the interpreter's clean-up, which is
# the process's it was forked from. In a coverage build through the C
# library's exit(), which also runs the libraries' finalisers and so writes
# their counters.
if os.environ.get("VELMOR_COVERAGE") == "1":
    leave = ctypes.CDLL(None).exit
    leave.argtypes = [ctypes.c_int]
else:
    leave = os._exit


def tied_to_parent(parent):
    """Makes this process die with its parent: a sweep killed from outside
    (a CTest timeout) must not leave a child spinning in an attempt."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (AttributeError, OSError):
        return
    if os.getppid() != parent:
        leave(1)

# Set by main() from the configuration; module globals so that the work
# between arming and disarming is plain global lookups.
cfg = proto = single = ns = prepare = op = check = None
# Allocations that fail in mode 'from' after the first (0: all of them).
failing = 0


def emit(fd, obj):
    data = (json.dumps(obj, default=repr) + "\n").encode()
    while data:
        data = data[os.write(fd, data):]


def text_of(obj):
    try:
        return str(obj)
    except BaseException:
        return "<unprintable>"


# Whether a frame's globals are a live module's namespace is asked of every
# entry, and searching the whole heap for a module that refers to them
# touches every page of a forked attempt. So the search comes last: first
# the module objects that lived when the attempts began, by the id of their
# __dict__ (weakly: holding one would keep alive a module an attempt drops),
# then the modules that the traceback's frames and the frames they were
# called from hold (up to 3.10 a failed import's module object is a local of
# the import system's frames). From 3.7 the sweep child freezes everything
# the setup made, and the search then passes over that.
modules_before = {}


def freeze_setup():
    for obj in gc.get_objects():
        if isinstance(obj, types.ModuleType):
            modules_before[id(obj.__dict__)] = weakref.ref(obj)
    if hasattr(gc, "freeze"):
        gc.freeze()


def frame_modules(tb):
    """The module objects among the locals of the traceback's frames and of
    the frames they were called from, by the id of their __dict__."""
    found, frames = {}, set()
    while tb is not None:
        f = tb.tb_frame
        while f is not None and id(f) not in frames:
            frames.add(id(f))
            for value in f.f_locals.values():
                if isinstance(value, types.ModuleType):
                    found[id(value.__dict__)] = value
            f = f.f_back
        tb = tb.tb_next
    return found


def module_namespace(g, seen, held):
    """Whether g is the __dict__ of a live module object; held: the modules
    of frame_modules()."""
    if id(g) not in seen:
        module, before = held.get(id(g)), modules_before.get(id(g))
        if module is None and before is not None:
            module = before()
        seen[id(g)] = isinstance(g, dict) and (
            (module is not None and module.__dict__ is g)
            or any(isinstance(r, types.ModuleType) and r.__dict__ is g for r in gc.get_referrers(g)))
    return seen[id(g)]


def describe(exc):
    entries, seen = [], {}
    tb = exc.__traceback__
    held = frame_modules(tb)
    while tb is not None:
        f = tb.tb_frame
        g = f.f_globals
        entries.append((f.f_code.co_name, f.f_code.co_filename, tb.tb_lineno,
                        g.get("__name__") if isinstance(g, dict) else None, module_namespace(g, seen, held)))
        tb = tb.tb_next
    del held
    # From 3.12 the interpreter's last-resort MemoryError is one instance that
    # keeps the traceback of every raise (interpreter_faults,
    # memory_error_traceback): once described, an attempt's exception must not
    # lend its entries to the next attempt's.
    exc.__traceback__ = None
    return {"type": type(exc).__name__, "message": text_of(exc), "entries": entries}


# Code objects held once more, with their reference counts before the
# attempt (see alloc.PINNED_CODE).
pinned, counts = [], []


def pin_code():
    """Holds every code object that a live function can make functions of."""
    seen = {}
    todo = [f.__code__ for f in gc.get_objects() if isinstance(f, types.FunctionType)]
    while todo:
        code = todo.pop()
        if id(code) not in seen:
            seen[id(code)] = code
            todo.extend(c for c in code.co_consts if isinstance(c, types.CodeType))
    pinned[:] = seen.values()


def references():
    # Measured the same way before and after: no other holder on the way.
    return [sys.getrefcount(pinned[i]) for i in range(len(pinned))]


def lost_code():
    """The pinned code objects that lost a reference in the attempt; each is
    held once more, so that the next attempt starts as this one did."""
    now = references()
    # Once per code object: one held twice shows the loss at both places.
    lost = list({id(pinned[i]): pinned[i] for i in range(len(counts)) if now[i] < counts[i]}.values())
    pinned.extend(lost)
    return [code.co_name for code in lost]


def attempt(n, arm=alloc_probe.set_nomemory, disarm=alloc_probe.remove_mem_hooks, run=exec):
    ns.pop("result", None)
    ns["N"] = n
    run(prepare, ns)
    counts[:] = references()
    stop = n + 1 if single else (n + 1 + failing if failing else 0)
    spin = range(n + 2 + failing)
    try:
        arm(n, stop)
        run(op, ns)
    except BaseException as e:
        disarm()
        rec = describe(e)
        rec["outcome"] = "raised"
    else:
        # More than n allocations: one fails unless the op used up the armed
        # one. In mode 'from' with a window, none fails only when the op ran
        # through the whole window and recovered (else whether the op met a
        # failure is not known).
        injected = True
        try:
            for _ in spin:
                bytearray(8)
        except BaseException:
            injected = False if single else None
        disarm()
        rec = {"outcome": "succeeded", "injected": injected if single or failing else None}
    rec["n"] = n
    rec["result"] = ns.get("result")
    if pinned:
        rec["lost_code"] = lost_code()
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
    parent = os.getpid()
    pid = os.fork()
    if pid == 0:
        try:
            tied_to_parent(parent)
            os.close(r)
            os.dup2(log, 1)
            os.dup2(log, 2)
            try:
                out = body()
            except BaseException:
                out = {"outcome": "harness-error", "n": n, "message": traceback.format_exc()}
            emit(w, out)
        finally:
            leave(0)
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
    """Whether the record closes a sweep: the operation succeeded without
    meeting its failed allocation (in mode 'from', any success)."""
    return rec["outcome"] == "succeeded" and not rec.get("injected")



def shared_worker(points, at, log, failures):
    """Runs the attempts of history 'shared' from points[at] on, one after
    another in a worker forked from this process, which the setup left as it
    leaves a new child; returns where the next worker goes on after a
    success (len(points): nowhere). A worker that dies takes this process
    with it the same way, so that the parent reports the attempt as before."""
    r, w = os.pipe()
    parent = os.getpid()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            tied_to_parent(parent)
            os.close(r)
            os.ftruncate(failures, 0)  # the chains of this worker's attempts only
            following = len(points)
            for i in range(at, len(points)):
                rec = attempt(points[i])
                rec["check"] = forked(run_check, points[i], log) if check else None
                emit(proto, rec)
                if rec["outcome"] == "harness-error" or (cfg["to_the_end"] and ends(rec)):
                    break
                if rec["outcome"] == "succeeded":
                    following = i + 1
                    break
            os.write(w, b"%d" % following)
            code = 0
        except BaseException:
            traceback.print_exc()
        finally:
            leave(code)
    os.close(w)
    data = b""
    while True:
        chunk = os.read(r, 64)
        if not chunk:
            break
        data += chunk
    os.close(r)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        try:
            signal.signal(sig, signal.SIG_DFL)
        except (OSError, ValueError, RuntimeError):
            pass
        os.kill(os.getpid(), sig)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) or not data:
        leave(os.WEXITSTATUS(status) if os.WIFEXITED(status) and os.WEXITSTATUS(status) else 1)
    return int(data)


def main():
    global cfg, proto, single, ns, prepare, op, check, failing
    tied_to_parent(int(os.environ["VELMOR_SWEEP_PARENT"]))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    cfg = json.loads(sys.stdin.read())
    sys.stdin.close()
    # Protocol lines go to our own copy of stdout; whatever the tested code
    # prints ends up in the stderr log instead.
    proto = os.dup(1)
    os.dup2(2, 1)
    single = cfg["mode"] == "single"
    failing = 0 if single else cfg["window"]
    ns = {"__name__": "__sweep__"}
    exec(compile(cfg["setup"], "<setup>", "exec"), ns)
    prepare = compile(cfg["prepare"], "<prepare>", "exec")
    op = compile(cfg["op"], "<op>", "exec")
    check = compile(cfg["check"], "<check>", "exec") if cfg["check"] else None
    if cfg["pin_code"]:
        pin_code()
    freeze_setup()

    log = os.open(os.path.join(cfg["tmpdir"], "grandchild.log"), os.O_RDWR | os.O_CREAT, 0o600)
    failures = os.open(os.path.join(cfg["tmpdir"], FAILURES), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    alloc_probe.set_log(failures)
    emit(proto, {"ready": True})
    points = cfg["points"]
    if cfg["history"] == "shared":
        at = 0
        while at < len(points):
            at = shared_worker(points, at, log, failures)
    else:
        for n in points:
            def whole():
                rec = attempt(n)
                rec["check"] = run_check()
                return rec
            rec = forked(whole, n, log)
            emit(proto, rec)
            if rec["outcome"] == "harness-error" or (cfg["to_the_end"] and ends(rec)):
                break
    emit(proto, {"done": True})


if __name__ == "__main__":
    main()
