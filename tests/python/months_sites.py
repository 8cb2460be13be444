"""Where the month module's failures report, read from the facts table of its
built library: the names its functions have in traceback entries and the
Python lines their failures and the import body's report there. The module's
source writes each once, with its record; this reads the records."""
import facts
import months_support

_TABLE = facts.of_module(months_support.MONTHS)
_entry, _line = _TABLE.entry, _TABLE.py_line

_KEYS = ("INIT", "ITER", "GETITEM", "REDUCE", "SETSTATE", "SET_STATE", "NEW", "REPR", "STR", "UNPICKLE")

# The names of the module's functions in their traceback entries.
INIT, ITER, GETITEM, REDUCE, SETSTATE, SET_STATE, NEW, REPR, STR, UNPICKLE = (_entry(k) for k in _KEYS)

# The lines each function reports in its "stringsource" entries: __new__'s
# argument binding reports the line of its definition.
FUNCTION_LINES = {_entry(k): _TABLE.py_lines_of(k) for k in _KEYS}
FUNCTION_LINES[NEW].add(_line("def.NEW"))

# The lines the import body reports in the exec phase's "stringsource" entry,
# step by step: the import of OrderedDict; the fallback base (its class, the
# __metaclass__ store and its three function objects, each at its method's
# definition line); the import of IntEnum; the unpickling function's
# publication; the globals mapping; Months; the pair of each month, then each
# month's publication, January to December: row k (from 1) of either reports
# its step's line + k.
ORDERED_DICT_LINE = _line("body.ordered_dict")
BASE_CLASS_LINE = _line("body.base")
BASE_LINES = (BASE_CLASS_LINE, _line("body.metaclass"), _line("def.NEW"), _line("def.REPR"),
              _line("def.STR"))
INT_ENUM_LINE = _line("body.int_enum")
UNPICKLE_LINE = _line("body.unpickle")
GLOBALS_LINE = _line("body.globals")
CLASS_LINE = _line("body.class")
_MONTHS = range(1, len(months_support.MONTH_NAMES) + 1)
PAIR_LINES = tuple(CLASS_LINE + k for k in _MONTHS)
PUBLISH_LINES = tuple(_line("body.publish") + k for k in _MONTHS)
BODY_LINES = ({ORDERED_DICT_LINE, INT_ENUM_LINE, UNPICKLE_LINE, GLOBALS_LINE, CLASS_LINE}
              | set(BASE_LINES) | set(PAIR_LINES) | set(PUBLISH_LINES))
