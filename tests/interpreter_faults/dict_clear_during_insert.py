"""A dict that a key's comparison empties while a key that is no str goes in
stores that key in a table meant for str keys only.

Lines: the 3.11 debug build (3.11.2-dbg). The release builds (3.11.7 and
the others) store the key the same way but read it back by luck (a bytes
object keeps its hash where a str does); the 3.14 debug build does not
store it so.
Outcome: the 3.11 debug build dies by SIGABRT ("unicode_get_hash: Assertion
`PyUnicode_CheckExact(o)' failed"); lines without the fault print "no fault"
and exit with status 0.
Interpreter code: Objects/dictobject.c, insertdict: it turns the str-only
table into a general one before the lookup, but the lookup runs the stored
key's __eq__, which empties the dict and stores a str key, so that a fresh
str-only table with room is in; the new key then goes into that table as if
it were a str, and the next walk over the dict (PyDict_Next, here its repr)
reads it as one.
"""
class Clearing(str):
    target = None

    def __hash__(self):
        return hash(b"name")

    def __eq__(self, other):
        self.target.clear()
        self.target["other"] = 0  # a str-only table again, with room
        return False


d = {}
key = Clearing("name")
d[key] = 1
key.target = d
d[b"name"] = 2  # same hash: the lookup compares with the Clearing key
text = repr(d)  # walks the dict with PyDict_Next
print("no fault")
