#!/usr/bin/env python3
"""The fenced blocks of README.md and the runner each is for.

    tools/readme_snippets.py NAME     print the block named NAME (a `ci` or `roundtrip` one)
    tools/readme_snippets.py --list   kind, name and first line of every block
    tools/readme_snippets.py --help   this text

Each fenced block of the README follows a marker line `<!-- run: KIND [NAME] -->`, so that
every command the README shows a user is run exactly as printed by one of these:

    ci NAME         .ci/run (build, test, pyright)
    roundtrip NAME  tools/pip_roundtrip (venv, install, uninstall, wheel)
    file NAME       tests/python/test_readme.py writes it into its folder as NAME
    shell           tests/python/test_readme.py runs it with bash there
    python          tests/python/test_readme.py runs it; `print(...)  # text` must print text
    output          what the block before it prints; "…" stands for any text

Runs on every interpreter line the project supports (3.6 and later).
"""
import os
import re
import sys

README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")
# The named blocks each outside runner takes, and so must find.
NAMED = {"ci": ("build", "test", "pyright"), "roundtrip": ("venv", "install", "uninstall", "wheel")}
KINDS = ("ci", "roundtrip", "file", "shell", "python", "output")
MARKER = re.compile(r"<!-- run: (\w+)(?: (\S+))? -->$")


class Block(object):
    def __init__(self, kind, name, text, line):
        self.kind, self.name, self.text, self.line = kind, name, text, line

    def __repr__(self):
        return "README.md:%d: %s %s" % (self.line, self.kind, self.name or "")


class ReadmeError(Exception):
    pass


def blocks(path=README):
    """The README's fenced blocks in order, each with its marker; raises
    ReadmeError for a block without one, an unknown kind or an indented code
    block (which would show a command that nothing runs)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found, i = [], 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            marker = MARKER.match(lines[i - 1]) if i else None
            if not marker:
                raise ReadmeError("README.md:%d: a fenced block without a `<!-- run: ... -->` line before it"
                                  % (i + 1))
            kind, name = marker.groups()
            if kind not in KINDS:
                raise ReadmeError("README.md:%d: unknown kind %r" % (i, kind))
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("```")), None)
            if end is None:
                raise ReadmeError("README.md:%d: the block is not closed" % (i + 1))
            found.append(Block(kind, name, "\n".join(lines[i + 1:end]) + "\n", i + 1))
            i, previous_blank = end + 1, False
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            raise ReadmeError("README.md:%d: an indented code block; fence it and mark it" % (i + 1))
        # A list item's continuation lines are indented text, not code.
        previous_blank = not line.strip()
        if line.lstrip().startswith(("- ", "* ", "|")):
            previous_blank = False
        i += 1
    return found


def named(name, path=README):
    for block in blocks(path):
        if block.kind in NAMED and block.name == name:
            return block.text
    raise ReadmeError("README.md has no block named %r" % name)


def main(argv):
    try:
        if argv in (["-h"], ["--help"]):
            sys.stdout.write(__doc__)
            return 0
        if argv == ["--list"]:
            for block in blocks():
                print("%r: %s" % (block, block.text.split("\n", 1)[0]))
            return 0
        if len(argv) == 1 and not argv[0].startswith("-"):
            sys.stdout.write(named(argv[0]))
            return 0
    except ReadmeError as error:
        sys.stderr.write("readme_snippets: %s\n" % error)
        return 1
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
