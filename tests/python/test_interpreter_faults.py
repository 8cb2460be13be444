"""The interpreter's own faults that the tests table (interpreter_faults):
each reproducer, run by the build's interpreter without any of our modules,
shows its fault on a release the table names, and shows none on any other,
so that an entry a newer patch release made stale, or a release the table
misses, fails here rather than hiding a fault of ours in the sweeps."""
import unittest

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


if __name__ == "__main__":
    unittest.main()
