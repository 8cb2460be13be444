"""Type-checks small programs against the stubs in a built package tree.

    typecheck.py <pyright> <package tree> <python line, e.g. 3.6>

Each program of CASES either passes the checker or fails it with errors that
all name what is wrong, so a program cannot fail for an unrelated reason (an
import the checker cannot resolve) and still count. Exit status 77, which
CTest reports as not run, where pyright is not installed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

USES_BOTH = """\
from typing import Dict, List
from velmor.tradingday.Enums.Months import Months, March, December
import velmor.kestin.Math.numfuncs as numfuncs

first: Months = March
later: int = Months.June + 1
by_value: Months = Months(12)
names: List[str] = [m.name for m in Months]
last_value: int = December.value
table = numfuncs.__pyx_capi__
signed: object = table["sign"]
functions: List[str] = list(table)
"""

# name, program, None (must pass) or the text every error of it must contain
CASES = [
    ("uses_both", USES_BOTH, None),
    ("unknown_member",
     "from velmor.tradingday.Enums.Months import Months\nbad = Months.Smarch\n", '"Smarch"'),
    ("global_is_a_month",
     "from velmor.tradingday.Enums.Months import March\nname: str = March\n", '"Months"'),
    ("no_python_callable_functions",
     "import velmor.kestin.Math.numfuncs as numfuncs\nnumfuncs.sign(1.0)\n", '"sign"'),
    ("capsule_is_not_a_function",
     "import velmor.kestin.Math.numfuncs as numfuncs\nnumfuncs.__pyx_capi__['sign'](1.0)\n",
     "_Capsule" if sys.argv[3:] and tuple(map(int, sys.argv[3].split("."))) < (3, 13)
     else "CapsuleType"),
]


def skip_reason(pyright):
    """Why the check cannot run here, and what makes it run."""
    tools = "npm is on PATH" if shutil.which("npm") else "npm (Node.js) is not on PATH either"
    return ("typecheck.pyright not run: no pyright at %s, and %s; install it there with npm "
            "as README.md, Troubleshooting, shows" % (pyright, tools))


def main(pyright, pkg, line):
    if not os.access(pyright, os.X_OK):
        # CTest shows a skipped test's name only: configure says this too.
        print(skip_reason(pyright))
        return 77
    with tempfile.TemporaryDirectory(prefix="velmor-typecheck-") as tmp:
        for name, program, _ in CASES:
            with open(os.path.join(tmp, name + ".py"), "w") as f:
                f.write(program)
        with open(os.path.join(tmp, "pyrightconfig.json"), "w") as f:
            json.dump({"extraPaths": [os.path.abspath(pkg)], "pythonVersion": line}, f)
        run = subprocess.run([pyright, "--outputjson", "-p", tmp], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True)
        try:
            report = json.loads(run.stdout)
        except ValueError:
            print("pyright gave no report (exit %d):\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
        errors = {}
        for d in report.get("generalDiagnostics", []):
            if d["severity"] == "error":
                name = os.path.splitext(os.path.basename(d["file"]))[0]
                errors.setdefault(name, []).append(
                    "line %d: %s" % (d["range"]["start"]["line"] + 1, d["message"]))
    faults = []
    for name, _, expected in CASES:
        found = errors.get(name, [])
        if expected is None and found:
            faults.append("%s: expected to pass, got %s" % (name, found))
        elif expected is not None and (not found or any(expected not in e for e in found)):
            faults.append("%s: expected errors naming %s, got %s" % (name, expected, found))
    for fault in faults:
        print(fault)
    print("pyright %s: %d programs, %d as expected"
          % (report.get("version", "?"), len(CASES), len(CASES) - len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
