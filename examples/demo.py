"""Shows the velmor native modules at work.

Run with the built package tree and the examples build folder on the path:

    PYTHONPATH=<build>/pkg:<build>/examples <python> examples/demo.py

where <python> is the interpreter the build was made for (the CMake target
`example` does exactly that). Each section is one function
listed in SECTIONS; a new module gets a section of its own.
"""


def numfuncs_section():
    """velmor.kestin.Math.numfuncs has no Python-callable functions: its
    functions are reached by native modules through the capsules of
    __pyx_capi__. numfuncs_consumer is such a module."""
    import velmor.kestin.Math.numfuncs as numfuncs
    import numfuncs_consumer

    for name, capsule in numfuncs.__pyx_capi__.items():
        print("  __pyx_capi__[%r] = %r" % (name, capsule))
    print("  computed in native code by numfuncs_consumer.demo():")
    for call, result in numfuncs_consumer.demo():
        print("    %-30s = %r" % (call, result))
    print("  called from Python through the consumer's wrappers:")
    print("    %-30s = %r" % ("sign(-1e-320)", numfuncs_consumer.sign(-1e-320)))
    print("    %-30s = %r" % ("consecutive_int_sum(1, 100)", numfuncs_consumer.consecutive_int_sum(1, 100)))


def months_section():
    """velmor.tradingday.Enums.Months: an IntEnum of the calendar months whose
    members are module globals too."""
    from velmor.tradingday.Enums.Months import Months, March
    import velmor.tradingday.Enums.Months as months_module

    print("  iteration:        %s" % ", ".join(m.name for m in Months))
    print("  lookup by value:  Months(12) = %r" % Months(12))
    print("  a global:         March is Months.March -> %r" % (March is Months.March))
    print("  as an int:        Months.June + 1 = %r" % (Months.June + 1))
    print("  module globals:   %s" % ", ".join(n for n in vars(months_module) if n in Months.__members__))


SECTIONS = [
    ("velmor.kestin.Math.numfuncs", numfuncs_section),
    ("velmor.tradingday.Enums.Months", months_section),
]


def main():
    for title, show in SECTIONS:
        print(title)
        show()
        print()


if __name__ == "__main__":
    main()
