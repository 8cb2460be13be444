"""The per-file table of tools/coverage: reads every counter file (.gcda) of
a coverage build through gcov's JSON output and prints, for each source file
of the frame and the modules, the lines that ran of the lines with code and
the branches taken of the branches, then the total.

A header's lines and branches are counted once, however many objects compile
it: a line ran if it ran in any of them, a branch was taken if it was taken
in any. The counts themselves are not used (a forked child writes its
parent's counts again with its own).

    python3 tools/coverage_table.py SOURCE_DIR BUILD_DIR [--missed]

--missed lists every line and branch not reached as well. tools/coverage
runs it.
"""
import collections
import json
import os
import subprocess
import sys

# The product's sources, as paths relative to the source root.
PRODUCT = ("extframe/", "velmor/")


def gcov_reports(build, gcov):
    for folder, _, files in os.walk(build):
        for name in sorted(files):
            if name.endswith(".gcda"):
                out = subprocess.run([gcov, "--json-format", "--stdout", "--branch-probabilities",
                                      os.path.join(folder, name)], cwd=folder, check=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                for chunk in out.splitlines():
                    if chunk.strip():
                        yield json.loads(chunk)


def main(root, build, missed=False):
    gcov = os.environ.get("GCOV", "gcov")
    lines = collections.defaultdict(dict)  # file -> line -> ran
    branches = collections.defaultdict(dict)  # file -> (line, index) -> taken
    for report in gcov_reports(build, gcov):
        for f in report["files"]:
            path = os.path.relpath(os.path.realpath(os.path.join(report.get("current_working_directory", build), f["file"])), root)
            if not path.startswith(PRODUCT):
                continue
            for ln in f["lines"]:
                n = ln["line_number"]
                lines[path][n] = lines[path].get(n, False) or ln["count"] > 0
                for i, b in enumerate(ln.get("branches", ())):
                    key = (n, i)
                    branches[path][key] = branches[path].get(key, False) or b["count"] > 0
    if not lines:
        sys.exit("no counters under %s: a build with -DVELMOR_COVERAGE=ON, after a test run?" % build)
    rows = []
    for path in sorted(lines):
        rows.append((path, sum(lines[path].values()), len(lines[path]),
                     sum(branches[path].values()), len(branches[path])))
    width = max(len(r[0]) for r in rows)
    print("%-*s %13s %7s %13s %7s" % (width, "file", "lines", "", "branches", ""))

    def row(name, lr, lt, br, bt):
        pct = lambda a, b: "%6.1f%%" % (100.0 * a / b) if b else "      -"
        print("%-*s %6d/%-6d %s %6d/%-6d %s" % (width, name, lr, lt, pct(lr, lt), br, bt, pct(br, bt)))

    for r in rows:
        row(*r)
    row("total", *(sum(r[i] for r in rows) for i in range(1, 5)))
    if missed:
        print("\nnot reached (line: the line never ran; branches: those of the line never taken):")
        for path in sorted(lines):
            for n in sorted(set(lines[path]) | {k[0] for k in branches[path]}):
                never = [i for (m, i), taken in sorted(branches[path].items()) if m == n and not taken]
                if not lines[path].get(n, True) or never:
                    print("%s:%d%s" % (path, n, "" if not lines[path].get(n, True) else
                                       " branches %s" % ",".join(map(str, never))))


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        sys.stdout.write(__doc__)
        sys.exit(0)
    main(os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]), "--missed" in sys.argv[3:])
