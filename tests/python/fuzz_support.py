"""What the two fuzz children of test_fuzz share: the interrupts they plant in
the hooks the native code calls, how a call's exception counts, and the one
JSON line they print. fuzz_calls_child.py makes seeded random calls to the
month module's interpreter-visible functions, fuzz_imports_child.py imports
both modules and a native consumer under a hostile module table; each is run
as

    import fuzz_calls_child
    fuzz_calls_child.main(['{"target": "__new__", "seeds": [1, 7], "calls": 20000, "budget": 20}'])

and prints one JSON line (calls made, the calls that raised SystemError, the
calls whose planted interrupt came out renamed, the interrupts that came out
as themselves) and then "done"; any other end is a fault. The same seeds make
the same calls."""
import gc, json, re


# --- planted interrupts ----------------------------------------------------

# What a user's Ctrl-C or sys.exit() raises, here from inside the lookups and
# comparisons the native code makes. Each one is marked, so that the harness
# can tell it, and only it, from anything the native code or the interpreter
# raised in its place.
INTERRUPTS = (KeyboardInterrupt, SystemExit)


class Planter:
    """Raises marked interrupts from hooks, during a call only, and remembers
    what the last hook did."""
    def __init__(self, rng):
        self.rng = rng
        self.in_call = False
        self.last = None       # the planted interrupt the last hook raised, or None
        self.builtins = {}     # name -> what the hostile builtins did on its last lookup
        self.planted = 0

    def start_call(self):
        self.in_call, self.last, self.builtins = True, None, {}

    def interrupt(self):
        e = self.rng.choice(INTERRUPTS)("planted")
        e.fuzz_planted = True
        self.last = e
        self.planted += 1
        return e

    def hook(self, rate):
        """Raises a planted interrupt with the given chance during a call."""
        if self.in_call and self.rng.random() < rate:
            raise self.interrupt()
        self.last = None

    def renamed(self, e):
        """Whether e, the call's exception, stands for a planted interrupt:
        one chained to it, or a NameError for a builtin whose last lookup in
        the call was interrupted."""
        link, seen = e, set()
        while link is not None and id(link) not in seen:
            seen.add(id(link))
            if link is not e and getattr(link, "fuzz_planted", False):
                return True
            link = link.__cause__ or link.__context__
        found = re.match(r"name '(.*)' is not defined$", str(e)) if isinstance(e, NameError) else None
        return bool(found and self.builtins.get(found.group(1)) == "interrupt")


def outcome(planter, e):
    """How a call's exception counts: "interrupt" (a planted one, as itself),
    "renamed", "fault" (SystemError) or None."""
    if getattr(e, "fuzz_planted", False):
        return "interrupt"
    if isinstance(e, INTERRUPTS):
        raise e  # a real one
    if isinstance(e, SystemError):
        return "fault"
    return "renamed" if planter.renamed(e) else None



def record(kind, report, seed, i, what, e):
    """Counts a call's outcome (see outcome()) into report; faults and
    renamed interrupts are kept with what was called."""
    if kind == "interrupt":
        report["interrupts"] += 1
    elif kind is not None:
        report[kind + "s"].append({"seed": seed, "call": i, "what": what,
                                   "error": "%s: %s" % (type(e).__name__, e)})


def new_report():
    return {"faults": [], "renameds": [], "interrupts": 0}


def main(argv, fuzz):
    """Runs fuzz(params), which returns the number of calls made and the
    report record() filled, on the JSON parameters argv[0]; prints the
    result."""
    params = json.loads(argv[0])
    # The hostile collections are about what the fuzzing makes and our
    # modules' objects: the interpreter's start and the standard library are
    # set aside (from 3.7), so that each collection does not walk them anew.
    if hasattr(gc, "freeze"):
        gc.freeze()
    calls, report = fuzz(params)
    faults, renamed = report["faults"], report["renameds"]
    print(json.dumps({"calls": calls, "faults": faults[:10], "fault_count": len(faults),
                      "renamed": renamed[:10], "renamed_count": len(renamed),
                      "interrupts": report["interrupts"], "consumer": report.get("consumer")}))
    print("done")
