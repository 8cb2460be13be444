"""What the month module's tests share: its month names, the fallback base
and metaclass, and the C API calls that reach its slots past the
interpreter's own checks (where its failures report: months_sites.py). Imports nothing of the test harness and changes
no sys.path, so a child process can use it as well."""
import gc
import importlib

MONTHS = "velmor.tradingday.Enums.Months"
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]
# The layout checksum of the metaclass's pickled form, and the message of a
# reconstruction that meets another (%s: the checksum it met).
CHECKSUM = 222419149
REFUSED = "Incompatible checksums (%%s vs %#x = ())" % CHECKSUM


def fallback_classes(name=MONTHS):
    """(module, Base, Meta): the month module imported with the collector held
    off, and its fallback base and metaclass. Once the import is over the base
    lives only in a reference cycle, so it can be found only by the first
    import of the module in a process."""
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        module = importlib.import_module(name)
        found = [c for c in int.__subclasses__() if c.__name__ == "__Pyx_EnumBase"]
    finally:
        if was_enabled:
            gc.enable()
    if not found:
        raise ImportError("the fallback base was already collected: %s must be imported first "
                          "by fallback_classes() in its process" % name)
    meta, = [c for c in type.__subclasses__(type) if c.__name__ == "__Pyx_EnumMeta"]
    return module, found[0], meta


def call_with_keywords(func, args, kwargs):
    """func(*args, **kwargs) without the interpreter's own check of the keys:
    its C API passes non-str keys on."""
    import capi
    return capi.call(func, args, kwargs)


def sequence_get_item(obj, i):
    """obj[i] through the sequence protocol, which reaches the metaclass's
    sequence slot."""
    import capi
    return capi.sequence_item(obj, i)
