"""A dict that a key's comparison empties while a key that is no str goes in
keeps its str-only lookup, and a later str lookup reads that key as a str.

Lines: 3.6 to 3.9, 3.11, 3.12, 3.13.0 (3.6.15, 3.7.16, 3.8.18, 3.9.18,
3.11.7, 3.12.1, 3.13.0 and the 3.11 debug build 3.11.2-dbg); not 3.10.13,
3.13.18, 3.14.10, 3.15.2, the 3.14 debug build.
Outcome: the release builds die by SIGSEGV, the 3.11 debug build by SIGABRT;
lines without the fault print "no fault" and exit with status 0.
Interpreter code: Objects/dictobject.c, insertdict and its str-only lookup
(lookdict_unicode before 3.11, unicodekeys_lookup_unicode after): the stored
key's __eq__, run by the insertion's lookup, empties the dict and stores a
str key, so a fresh str-only table is in when the bytes key goes into it. A
str lookup of equal hash then compares the bytes object as a str: its first
byte is taken for the str's state (here: not compact) and a pointer inside
its contents (here: zero) for the characters.
The script makes that dict with a bytes key whose contents read so, and
looks up the str of the same characters (and so the same hash).
"""
text = "\x84" + "\x00" * 31
raw = text.encode("latin-1")


class Clearing(str):
    target = None

    def __hash__(self):
        return hash(raw)

    def __eq__(self, other):
        self.target.clear()
        self.target["other"] = 0  # a str-only table again, with room
        return False


d = {}
key = Clearing("name")
d[key] = 1
key.target = d
d[raw] = 2  # same hash: the lookup compares with the Clearing key
d.get(text)
print("no fault")
