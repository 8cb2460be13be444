# Type stub of the native module velmor.kestin.Math.numfuncs.
#
# The module has no functions callable from Python: its export table maps each
# function name ("sign", "consecutive_int_sum") to a capsule that native
# consumers open with the function's signature string. The capsule type has an
# importable name only from 3.13 on; before that the stub spells it as an
# opaque class of its own, which checkers accept on every line.
import sys
from typing import Dict

if sys.version_info >= (3, 13):
    from types import CapsuleType as _Capsule
else:
    from typing import final

    @final
    class _Capsule: ...

__pyx_capi__: Dict[str, _Capsule]
