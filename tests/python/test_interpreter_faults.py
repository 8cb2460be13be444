"""The interpreter's own faults that the tests table (interpreter_faults):
each reproducer, run by the build's interpreter without any of our modules,
shows its fault on a release the table names, and shows none on any other,
so that an entry a newer patch release made stale, or a release the table
misses, fails here rather than hiding a fault of ours in the sweeps."""
import unittest

import alloc
import interpreter_faults
import support


@support.needs(support.importable("_testcapi"), "its C API test module (_testcapi)")
class Reproducers(unittest.TestCase):
    def test_each_fault_shows_where_tabled_and_nowhere_else(self):
        release = ".".join(map(str, interpreter_faults.release()))
        for fault in interpreter_faults.FAULTS:
            named = interpreter_faults.named(fault)
            for script, shows in fault.reproducers:
                with self.subTest(fault=fault.name, script=script):
                    returncode, output = interpreter_faults.run_reproducer(script, support.PYTHON)
                    shown = interpreter_faults.shown(shows, returncode, output)
                    if named:
                        self.assertTrue(shown, "%s: %s tables %s, but the reproducer does not show it"
                                        " (stale entry?); status %s:\n%s"
                                        % (script, release, fault.name, returncode, output[-3000:]))
                    else:
                        self.assertEqual(returncode, 0, "%s: %s is not tabled for %s, but the"
                                         " reproducer ended with status %s:\n%s"
                                         % (script, fault.name, release, returncode, output[-3000:]))


class ExcuseBounds(unittest.TestCase):
    """The bounds of what the tabled faults may excuse in a sweep
    (alloc.EXCUSED) name faults that can excuse an attempt, lines and modes
    that exist, and are found for the line they name."""

    def test_each_bound_names_a_fault_that_excuses_and_a_mode(self):
        excusing = {f.name for f in interpreter_faults.FAULTS if f.crash or f.breaks}
        for (name, line, mode, history), bounds in alloc.EXCUSED.items():
            with self.subTest(sweep=name, line=line, mode=mode, history=history):
                self.assertIn((mode, history), alloc.MODES)
                self.assertRegex(line, r"^(pypy)?3\.\d+(\.\d+)?(-dbg)?$")
                self.assertLessEqual(set(bounds), excusing)
                # A bound of 0 is what a missing entry says already.
                self.assertTrue(all(isinstance(b, int) and b > 0 for b in bounds.values()), bounds)
                # With every allocation failing for good, the imports end in
                # an exception on the lines before 3.11, whatever the build.
                if name in ("months import", "numfuncs import") and mode == "from":
                    self.assertNotRegex(line, r"^3\.([6-9]|10)(\.\d+)?(-dbg)?$")

    def test_a_release_entry_comes_before_its_line(self):
        table = {("s", "3.13", "from", "fresh"): {"a": 1}, ("s", "3.13.0", "from", "fresh"): {"a": 2},
                 ("s", "3.13-dbg", "from", "fresh"): {"a": 3}}
        cases = [((3, 13, 0), False, "cpython", {"a": 2}), ((3, 13, 5), False, "cpython", {"a": 1}),
                 ((3, 13, 0), True, "cpython", {"a": 3}), ((3, 13, 0), False, "pypy", {}),
                 ((3, 12, 1), False, "cpython", {})]
        for version, debug, impl, want in cases:
            with self.subTest(version=version, debug=debug, impl=impl):
                names = alloc.line_names(version, debug, impl)
                self.assertEqual(alloc.excuse_bounds("s", "from", "fresh", table, names), want)
        self.assertEqual(alloc.line_names((3, 11, 2), True, "cpython"), ["3.11.2-dbg", "3.11-dbg"])


if __name__ == "__main__":
    unittest.main()
