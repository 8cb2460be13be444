#!/usr/bin/env python3
"""The month module's fallback metaclass and base against pure Python doing the same.

    python bench/fallback_base.py PKG_DIR [--processes N] [--repeats N] [--loops N]
                                  [--baseline PKG_DIR]

PKG_DIR is a build's package folder (BUILD_DIR/pkg), run with the interpreter the build is
for. The native metaclass and base are reached as a user can reach them: with the collector
off during the import, the base is the entry __Pyx_EnumBase of int.__subclasses__(), its
metaclass its type. The pure-Python pair below does what they do, step for step. Each tree
makes the class B with the ten members One = 1 ... Ten = 10 and times five operations:
B(5), B['Five'], list(B), repr(B.Five) and str(B.Five). Every process measures one tree;
the trees' processes are interleaved, each operation is the best of --repeats runs of
--loops iterations (less the same loop around `pass`), and the figure is the best over all
processes of a tree. Printed: per operation the time of each tree and native / pure.
--baseline adds another build's package folder (the tree before a change) as one more tree.
"""
import argparse
import os
import subprocess
import sys

# What the native fallback does, written in Python.
PURE = r'''
from collections import OrderedDict


class Meta(type):
    def __init__(cls, name, parents, dct):
        type.__init__(cls, name, parents, dct)
        cls.__members__ = OrderedDict()

    def __iter__(cls):
        return iter(cls.__members__.values())

    def __getitem__(cls, name):
        return cls.__members__[name]


def __new__(cls, value, name=None):
    for v in cls:
        if v == value:
            return v
    if name is None:
        raise ValueError("Unknown enum value: '%s'" % value)
    res = int.__new__(cls, value)
    res.name = name
    setattr(cls, name, res)
    cls.__members__[name] = res
    return res


def __repr__(self):
    return "<%s.%s: %d>" % (self.__class__.__name__, self.name, self)


def __str__(self):
    return "%s.%s" % (self.__class__.__name__, self.name)


Base = Meta("Base", (int,), {"__new__": staticmethod(__new__), "__repr__": __repr__,
                             "__str__": __str__})
'''

NATIVE = r'''
import gc
gc.disable()
import velmor.tradingday.Enums.Months
Base = next(c for c in int.__subclasses__() if c.__name__ == "__Pyx_EnumBase")
Meta = type(Base)
gc.enable()
'''

MEMBERS = ("One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten")

OPERATIONS = (
    ("B(5)", "B(5)"),
    ("B['Five']", "B['Five']"),
    ("list(B)", "list(B)"),
    ("repr(member)", "repr(m)"),
    ("str(member)", "str(m)"),
)

CHILD = r'''
import sys, timeit
if sys.argv[1]:
    sys.path.insert(0, sys.argv[1])
ns = {}
exec(sys.argv[2], ns)
Meta, Base = ns["Meta"], ns["Base"]
B = Meta("B", (Base,), {})
for i, name in enumerate(sys.argv[3].split(","), 1):
    B(i, name)
m = B.Five
assert B(5) is m and B["Five"] is m and len(list(B)) == 10
assert repr(m) == "<B.Five: 5>" and str(m) == "B.Five", (repr(m), str(m))
repeats, loops = int(sys.argv[4]), int(sys.argv[5])
env = {"B": B, "m": m}


def best(stmt):
    return min(timeit.Timer(stmt, globals=env).repeat(repeats, loops)) / loops


empty = best("pass")
for stmt in sys.argv[6:]:
    print(repr(max(best(stmt) - empty, 0.0)))
'''


def measure(python, trees, processes, repeats, loops):
    """{tree: [best seconds per operation]} over interleaved fresh processes."""
    best = {tree: [float("inf")] * len(OPERATIONS) for tree in trees}
    for _ in range(processes):
        for tree, (path, source) in trees.items():
            cmd = [python, "-I", "-c", CHILD, path, source, ",".join(MEMBERS), str(repeats),
                   str(loops)] + [stmt for _, stmt in OPERATIONS]
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True)
            if r.returncode:
                sys.exit("bench/fallback_base.py: the {} tree failed:\n{}".format(tree, r.stderr))
            for i, line in enumerate(r.stdout.split()):
                best[tree][i] = min(best[tree][i], float(line))
    return best


def trees_of(pkg, baseline):
    trees = {"native": (os.path.abspath(pkg), NATIVE), "pure": ("", PURE)}
    if baseline:
        trees["baseline"] = (os.path.abspath(baseline), NATIVE)
    return trees


def report(best, out=sys.stdout, indent="  "):
    """Prints the table; returns {operation: native / pure}."""
    ratios = {}
    for i, (what, _) in enumerate(OPERATIONS):
        n, p = best["native"][i], best["pure"][i]
        ratios[what] = n / p
        line = "{}{:<13} native {:7.1f} ns, pure {:7.1f} ns, native / pure {:.2f}".format(
            indent, what, n * 1e9, p * 1e9, n / p)
        if "baseline" in best:
            b = best["baseline"][i]
            line += "; baseline {:7.1f} ns, baseline / pure {:.2f}".format(b * 1e9, b / p)
        print(line, file=out)
    return ratios


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("pkg", help="a build's package folder (BUILD_DIR/pkg)")
    ap.add_argument("--processes", type=int, default=5, help="fresh processes per tree")
    ap.add_argument("--repeats", type=int, default=5, help="timed runs per operation and process")
    ap.add_argument("--loops", type=int, default=100000, help="iterations per timed run")
    ap.add_argument("--baseline", help="another build's package folder, measured as one more tree")
    args = ap.parse_args()
    import platform
    print("{} {}: fallback base, best of {} x {} per process, {} processes per tree".format(
        platform.python_implementation(), platform.python_version(), args.repeats, args.loops,
        args.processes))
    best = measure(sys.executable, trees_of(args.pkg, args.baseline), args.processes, args.repeats,
                   args.loops)
    report(best)


if __name__ == "__main__":
    main()
