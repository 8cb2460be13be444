"""What the month module's tests share: its month names, the names its
functions have in traceback entries and the lines its failures report there,
the fallback base and metaclass, and the C API calls that reach its slots past
the interpreter's own checks. Imports nothing of the test harness and changes
no sys.path, so a child process can use it as well."""
import gc
import importlib

MONTHS = "velmor.tradingday.Enums.Months"
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]

# The names of the module's functions in their traceback entries.
INIT = "EnumBase.__Pyx_EnumMeta.__init__"
ITER = "EnumBase.__Pyx_EnumMeta.__iter__"
GETITEM = "EnumBase.__Pyx_EnumMeta.__getitem__"
REDUCE = "EnumBase.__Pyx_EnumMeta.__reduce_ext__"
SETSTATE = "EnumBase.__Pyx_EnumMeta.__setstate_ext__"
SET_STATE = "EnumBase.__pyx_unpickle___Pyx_EnumMeta__set_state"
NEW = "EnumBase.__Pyx_EnumBase.__new__"
REPR = "EnumBase.__Pyx_EnumBase.__repr__"
STR = "EnumBase.__Pyx_EnumBase.__str__"
UNPICKLE = "EnumBase.__pyx_unpickle___Pyx_EnumMeta"

# The lines each function reports in its "stringsource" entries.
FUNCTION_LINES = {
    INIT: {16, 17, 18}, ITER: {20}, GETITEM: {22}, REDUCE: {6, 8, 13, 15}, SETSTATE: {17},
    SET_STATE: {12, 13}, NEW: set(range(28, 38)), REPR: {40}, STR: {42}, UNPICKLE: {1, 5, 6, 7, 9},
}

# The lines the import body reports in the exec phase's "stringsource" entry,
# step by step: the import of OrderedDict; the fallback base (its class, the
# __metaclass__ store and its three function objects); the import of IntEnum;
# the unpickling function's publication; the globals mapping; Months; the
# pair of each month, then each month's publication, January to December.
ORDERED_DICT_LINE = 10
BASE_CLASS_LINE = 26
BASE_LINES = (BASE_CLASS_LINE, 27, 28, 39, 41)
INT_ENUM_LINE = 45
UNPICKLE_LINE = 1
GLOBALS_LINE = 50
CLASS_LINE = 53
PAIR_LINES = tuple(range(54, 66))
PUBLISH_LINES = tuple(range(67, 79))
BODY_LINES = ({ORDERED_DICT_LINE, INT_ENUM_LINE, UNPICKLE_LINE, GLOBALS_LINE, CLASS_LINE}
              | set(BASE_LINES) | set(PAIR_LINES) | set(PUBLISH_LINES))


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
