"""Months and its member globals as a user of the module sees them after import,
and how the members travel through pickle and copy."""
import builtins
import copy
import enum
import importlib
import pickle
import unittest

import support
from months_support import MONTH_NAMES as NAMES


class Members(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = importlib.import_module(support.MONTHS)
        cls.Months = cls.module.Months

    def test_class(self):
        Months = self.Months
        self.assertTrue(issubclass(Months, enum.IntEnum))
        self.assertEqual(Months.__name__, "Months")
        self.assertEqual(Months.__module__, support.MONTHS)
        self.assertEqual([m.name for m in Months], NAMES)
        self.assertEqual([m.value for m in Months], list(range(1, 13)))
        self.assertEqual(Months.January, 1)
        self.assertIs(Months(12), Months.December)

    def test_globals_are_the_members(self):
        for name in NAMES:
            with self.subTest(name=name):
                self.assertIs(getattr(self.module, name), getattr(self.Months, name))

    def test_namespace_has_no_extras(self):
        ns = vars(self.module)
        for name in ("OrderedDict", "IntEnum", "__Pyx_EnumMeta", "__Pyx_EnumBase", "__path__"):
            with self.subTest(name=name):
                self.assertNotIn(name, ns)
        self.assertIsNone(ns["__doc__"])
        self.assertIs(type(ns["__test__"]), dict)
        self.assertEqual(ns["__test__"], {})
        self.assertIs(ns["__builtins__"], builtins)

    def test_namespace_is_exactly(self):
        expected = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
                    "__builtins__", "__test__", "__pyx_unpickle___Pyx_EnumMeta", "Months"}
        self.assertEqual(set(vars(self.module)), expected | set(NAMES))


class Pickling(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.Months = importlib.import_module(support.MONTHS).Months

    def test_members_round_trip(self):
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for member in self.Months:
                with self.subTest(protocol=protocol, member=member.name):
                    self.assertIs(pickle.loads(pickle.dumps(member, protocol)), member)

    def test_copies_are_the_members(self):
        for member in self.Months:
            with self.subTest(member=member.name):
                self.assertIs(copy.copy(member), member)
                self.assertIs(copy.deepcopy(member), member)

    def test_structures_round_trip(self):
        M = self.Months
        data = [[M.March, M.March, M.December], {M.May: M.June, "first": M.January}, (M.July,)]
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            with self.subTest(protocol=protocol):
                got = pickle.loads(pickle.dumps(data, protocol))
                self.assertEqual(got, data)
                self.assertIs(got[0][0], M.March)
                self.assertIs(got[0][1], M.March)
                key, = (k for k in got[1] if k != "first")
                self.assertIs(key, M.May)
                self.assertIs(got[1][M.May], M.June)
                self.assertIs(got[1]["first"], M.January)
                self.assertIs(got[2][0], M.July)
        self.assertIs(copy.deepcopy(data)[1][M.May], M.June)

    def test_loading_imports_the_module(self):
        # Members pickle by reference: a process that has never imported the
        # module gets it imported by the load, and the very members back.
        blob = pickle.dumps([self.Months.March, {self.Months.May: self.Months.December}])
        support.run_ok(self, """
            import pickle, sys
            import support
            assert support.MONTHS not in sys.modules
            data = pickle.loads(bytes.fromhex(%r))
            Months = sys.modules[support.MONTHS].Months
            assert data[0] is Months.March, data
            (key, value), = data[1].items()
            assert key is Months.May and value is Months.December, data
            """ % blob.hex())


if __name__ == "__main__":
    unittest.main()
