"""Runs part k of n of a test module's test methods, for a long module whose
methods CTest runs side by side:

    python -m run_part MODULE k/n

Method i (in the loader's order) belongs to part i % n, so the parts together
run every method of the module once, methods added later included."""
import sys
import unittest


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def main(argv):
    module, spec = argv
    k, n = (int(x) for x in spec.split("/"))
    if not 0 <= k < n:
        raise SystemExit("run_part: part %s needs 0 <= k < n" % spec)
    tests = list(flatten(unittest.defaultTestLoader.loadTestsFromName(module)))
    mine = unittest.TestSuite(t for i, t in enumerate(tests) if i % n == k)
    result = unittest.TextTestRunner(verbosity=2).run(mine)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
