"""The imports child of test_fuzz (fuzz_support.py says how it is run and
what it prints): both modules and a native consumer of the numeric module
imported under a hostile world, with the lookups and comparisons of the
module table, the shared-type registry, the builtins module and the
consumer's table hooked."""
import builtins, gc, importlib, os, pickle, random, sys, time, types

import facts
import months_support
from fuzz_support import Planter, new_report, outcome, record
import fuzz_support

NAMES = months_support.MONTH_NAMES

NUMFUNCS = "velmor.kestin.Math.numfuncs"
REGISTRY = facts.of_module(months_support.MONTHS).name("shared_registry")
CONSUMER = "numfuncs_consumer"
# Names the imports look up in the module table.
LOOKED_UP = [months_support.MONTHS, NUMFUNCS, REGISTRY, CONSUMER, "velmor", "velmor.tradingday",
             "velmor.tradingday.Enums", "velmor.kestin", "velmor.kestin.Math", "collections", "enum",
             "builtins", "ext_runtime"]


class CollidingKey(str):
    """A module-table key with the hash of a name the imports look up."""
    def __new__(cls, planter, rate, target):
        key = str.__new__(cls, "fuzz twin of " + target)
        key.planter, key.rate, key.target_hash = planter, rate, hash(target)
        return key
    def __hash__(self):
        return self.target_hash
    def __eq__(self, other):
        self.planter.hook(self.rate)
        return str.__eq__(self, other)


def hooked_module_class(planter, rate):
    class Hooked(types.ModuleType):
        def __getattribute__(self, name):
            planter.hook(rate)
            return types.ModuleType.__getattribute__(self, name)
    return Hooked


class HookedTable(dict):
    """The consumer's table, hooked at its subscript; now and then the entry
    is missing."""
    def __init__(self, planter, rate, real):
        dict.__init__(self, real)
        self.planter, self.rate = planter, rate
    def __getitem__(self, key):
        self.planter.hook(self.rate)
        if self.planter.rng.random() < 0.1:
            raise KeyError(key)
        return dict.__getitem__(self, key)


def consumer_folder():
    build = os.environ.get("VELMOR_BUILD")
    folder = build and os.path.join(build, "examples")
    return folder if folder and os.path.isdir(folder) else None


class ImportWorld(Planter):
    """A hostile module table, registry and builtins module for one import
    attempt, undone afterwards."""
    def __init__(self, rng):
        Planter.__init__(self, rng)
        self.undo = []

    def arm(self, numfuncs):
        rng, rate = self.rng, self.rng.choice((0.02, 0.1, 0.3))
        modules = sys.modules
        for _ in range(rng.randrange(3)):
            key = CollidingKey(self, rate, rng.choice(LOOKED_UP))
            modules[key] = types.ModuleType("twin")
            self.undo.append(lambda key=key: modules.pop(key, None))
        if rng.random() < 0.3:
            # The month module registers its type in the registry once it
            # gets past the lookup; the registry stays, with its class undone.
            registry = modules.get(REGISTRY)
            if registry is None:
                registry = modules[REGISTRY] = types.ModuleType(REGISTRY)
            registry.__class__ = hooked_module_class(self, rate)
            self.undo.append(lambda: setattr(registry, "__class__", types.ModuleType))
        if rng.random() < 0.2:
            builtins.__class__ = hooked_module_class(self, rate)
            self.undo.append(lambda: setattr(builtins, "__class__", types.ModuleType))
        if numfuncs is not None and rng.random() < 0.5:
            real_capi = numfuncs.__pyx_capi__
            stand_in = hooked_module_class(self, rate)(NUMFUNCS)
            r = rng.random()
            if r < 0.4:
                capi = HookedTable(self, rate, real_capi)
            elif r < 0.7:
                capi = dict(real_capi)
                capi[CollidingKey(self, rate, rng.choice(list(real_capi)))] = None
            else:
                capi = real_capi
            types.ModuleType.__setattr__(stand_in, "__pyx_capi__", capi)
            modules[NUMFUNCS] = stand_in
            self.undo.append(lambda: modules.__setitem__(NUMFUNCS, numfuncs))

    def disarm(self):
        self.in_call = False
        while self.undo:
            self.undo.pop()()


def fuzz_imports(seeds, attempts_per_seed, budget):
    """Imports the month module and the numeric module until each succeeds,
    and the consumer again and again, under a hostile world each time.
    Returns the number of attempts and what record() collected."""
    folder = consumer_folder()
    report = dict(new_report(), consumer=bool(folder))
    attempts = 0
    deadline = time.monotonic() + budget
    if folder:
        sys.path.insert(0, folder)
    done = {}
    for seed in seeds:
        world = ImportWorld(random.Random(seed))
        for i in range(attempts_per_seed):
            if time.monotonic() > deadline:
                break
            if months_support.MONTHS not in done:
                name = months_support.MONTHS
            elif NUMFUNCS not in done:
                name = NUMFUNCS
            elif folder:
                name = CONSUMER
                sys.modules.pop(CONSUMER, None)
            else:
                break
            world.arm(done.get(NUMFUNCS))
            attempts += 1
            world.start_call()
            try:
                module = importlib.import_module(name)
            except BaseException as e:
                world.disarm()
                record(outcome(world, e), report, seed, i, name, e)
            else:
                world.disarm()
                done.setdefault(name, module)
    check_imports(done, folder)
    return attempts, report


def check_imports(done, folder):
    """Afterwards both modules and the consumer work, and there is one month module."""
    Months = done[months_support.MONTHS]
    gc.collect()
    assert [m.name for m in Months.Months] == NAMES
    assert Months.Months(3) is Months.March
    assert pickle.loads(pickle.dumps(Months.March)) is Months.March
    modules = [m for m in gc.get_objects() if isinstance(m, types.ModuleType)
               and vars(m).get("__name__") == months_support.MONTHS]
    assert modules == [Months], modules
    assert list(done[NUMFUNCS].__pyx_capi__) == ["sign", "consecutive_int_sum"]
    if folder:
        sys.modules.pop(CONSUMER, None)
        consumer = importlib.import_module(CONSUMER)
        assert (consumer.sign(-2.0), consumer.consecutive_int_sum(1, 10)) == (-1.0, 55.0)




def run(params):
    return fuzz_imports(params["seeds"], params["calls"], params["budget"])


def main(argv):
    fuzz_support.main(argv, run)


if __name__ == "__main__":
    main(sys.argv[1:])
