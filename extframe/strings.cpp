#include "extframe/exec_steps.hpp"

int __Pyx_InitStrings(__Pyx_StringTabEntry* t) {
  for (; t->p; ++t) {
    PyObject* o;
    if (t->is_unicode || t->is_str) {
      if (t->intern)
        o = PyUnicode_InternFromString(t->s);
      else if (t->encoding)
        o = PyUnicode_Decode(t->s, t->n - 1, t->encoding, nullptr);
      else
        o = PyUnicode_FromStringAndSize(t->s, t->n - 1);
    } else {
      o = PyBytes_FromStringAndSize(t->s, t->n - 1);
    }
    // A later attempt after a failed import fills the slots again.
    extframe::set_static(*t->p, o);
    // Hashing now stores the hash in the string, ready for every dict use.
    if (!o || PyObject_Hash(o) == -1) return -1;
  }
  return 0;
}
