"""sign and consecutive_int_sum as a native consumer sees them: fetched from
__pyx_capi__ by name and signature, called through a plain function pointer."""
import ctypes
import importlib
import math
import struct
import unittest

import support

from capi import capsule_pointer as GetPointer

UNARY = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double)
BINARY = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double, ctypes.c_double)
SIGNATURES = {"sign": (b"double (double)", UNARY),
              "consecutive_int_sum": (b"double (double, double)", BINARY)}


def fetch(capi, name):
    sig, proto = SIGNATURES[name]
    return proto(GetPointer(capi[name], sig))


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits(x):
    return struct.pack("<d", x)


class Values(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        capi = importlib.import_module(support.NUMFUNCS).__pyx_capi__
        cls.sign = staticmethod(fetch(capi, "sign"))
        cls.sum = staticmethod(fetch(capi, "consecutive_int_sum"))

    def test_sign(self):
        inf = float("inf")
        cases = [
            (3.5, 1.0), (1e-320, 1.0), (5e-324, 1.0), (inf, 1.0),
            (-2.0, -1.0), (-5e-324, -1.0), (-inf, -1.0),
            (0.0, 0.0), (-0.0, 0.0),
            (from_bits(0x7ff8000000000000), 0.0),  # quiet NaN
            (from_bits(0xfff8000000000000), 0.0),  # negative quiet NaN
            (from_bits(0x7ff0000000000001), 0.0),  # signalling NaN
            (from_bits(0xfff0000000000001), 0.0),  # negative signalling NaN
        ]
        for x, expected in cases:
            with self.subTest(x=bits(x).hex()):
                got = self.sign(x)
                self.assertEqual(bits(got), bits(expected))
                self.assertEqual(math.copysign(1.0, got), math.copysign(1.0, expected))

    def test_consecutive_int_sum(self):
        inf = float("inf")
        cases = [
            (1, 10, 55.0), (3, 3, 3.0), (-5, 5, 0.0),
            (1, 0, 0.0),     # the empty sum
            (0, -1, -0.0),   # (-1) * 0 * 0.5 keeps the sign of the zero
            (5, 3, -4.0), (10, 1, -44.0), (0.5, 2.5, 4.5),
            (1e308, 1e308, inf),  # s + e overflows before the halving
            # s + e rounded once to double is 1 + 2**-52; rounded to x87's
            # 64 bits first it is 1 + 2**-53, a tie that goes to 1.0.
            (1.0, 2**-53 + 2**-65, float.fromhex("0x1.0000000000001p-54")),
        ]
        for s, e, expected in cases:
            with self.subTest(s=s, e=e):
                self.assertEqual(bits(self.sum(s, e)), bits(expected))
        with self.subTest(s=-1e308, e=1e308):
            self.assertTrue(math.isnan(self.sum(-1e308, 1e308)))  # zero times infinity

    def test_wrong_signature_is_refused(self):
        capi = importlib.import_module(support.NUMFUNCS).__pyx_capi__
        cases = [("sign", b"double (double, double)"), ("sign", b"double(double)"),
                 ("sign", None), ("consecutive_int_sum", b"double (double)"),
                 ("consecutive_int_sum", b"double (double,double)")]
        for name, sig in cases:
            with self.subTest(name=name, sig=sig):
                with self.assertRaisesRegex(ValueError, "incorrect name"):
                    GetPointer(capi[name], sig)

    def test_pointers_outlive_the_table(self):
        # A fresh process: the table of the module is emptied and dropped.
        out = support.run_ok(self, """
            import gc, importlib, sys
            import test_numfuncs_values as t
            m = importlib.import_module(%r)
            sign, total = t.fetch(m.__pyx_capi__, "sign"), t.fetch(m.__pyx_capi__, "consecutive_int_sum")
            m.__pyx_capi__.clear()
            del m.__pyx_capi__
            gc.collect()
            print(sign(-7.0), total(1.0, 10.0))
        """ % support.NUMFUNCS)
        self.assertEqual(out.split(), ["-1.0", "55.0"])


if __name__ == "__main__":
    unittest.main()
