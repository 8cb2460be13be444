# Type stub of the native module velmor.tradingday.Enums.Months.
from enum import IntEnum
from typing import Any

class Months(IntEnum):
    January = 1
    February = 2
    March = 3
    April = 4
    May = 5
    June = 6
    July = 7
    August = 8
    September = 9
    October = 10
    November = 11
    December = 12

January: Months
February: Months
March: Months
April: Months
May: Months
June: Months
July: Months
August: Months
September: Months
October: Months
November: Months
December: Months

# Rebuilds an instance of the module's private fallback metaclass from its
# pickled state; pickle calls it, programs have no reason to.
def __pyx_unpickle___Pyx_EnumMeta(__pyx_type: Any, __pyx_checksum: int, __pyx_state: Any) -> Any: ...
