"""The legacy commands of 3.6's pip, handed to the build backend.

pip 18 reads pyproject.toml only to set up build isolation (which leaves the
interpreter's own site-packages visible) and then runs this file through its
setuptools shim: `egg_info` for the metadata, then `install --record` when the
`wheel` package is absent (always, here) or `bdist_wheel` when it is present or
for `pip wheel`. Each command is answered from the same code as the PEP 517
hooks, so CMake still does every compile; setuptools is imported by pip's shim
but not used. An editable install (`egg_info` without --egg-base, then
`develop`) is refused in one line before anything is written. Later pips call
the hooks and never run this file.
"""
import os
import sys
import sysconfig

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "backend"))
import velmor_backend as backend  # noqa: E402


def option(args, name):
    """The value of `--name value` or `--name=value` in args, or None."""
    for i, arg in enumerate(args):
        if arg == name and i + 1 < len(args):
            return args[i + 1]
        if arg.startswith(name + "="):
            return arg[len(name) + 1:]
    return None


def write_egg_info(folder):
    os.makedirs(folder, exist_ok=True)
    for name, text in (("PKG-INFO", backend.metadata_text()), ("top_level.txt", "velmor\n")):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return [os.path.join(folder, name) for name in ("PKG-INFO", "top_level.txt")]


def egg_info(args):
    # pip passes --egg-base to egg_info except for an editable install (3.6's
    # pip 18), which then runs `develop`: refused here, before anything is
    # written into the source folder.
    base = option(args, "--egg-base")
    if not base:
        backend.fail(backend.NO_EDITABLE)
    write_egg_info(os.path.join(base, backend.DIST + ".egg-info"))


def develop(args):
    backend.fail(backend.NO_EDITABLE)


def site_packages(args):
    """Where `install` puts the package tree, as distutils would for pip's options."""
    prefix = option(args, "--prefix")
    home = option(args, "--home")  # pip install --target
    if "--user" in args:
        return sysconfig.get_path("platlib", "posix_user")
    if home:
        return sysconfig.get_path("platlib", "posix_home", vars={"base": home, "platbase": home})
    if prefix:
        return sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return sysconfig.get_path("platlib")


def install(args):
    """Installs the wheel's files and an egg-info folder into site-packages and
    lists every file written in the --record file, from which pip makes the
    uninstall list."""
    import shutil
    import tempfile

    target = site_packages(args)
    root = option(args, "--root")
    destination = os.path.join(root, target.lstrip(os.sep)) if root else target
    work = tempfile.mkdtemp(prefix="velmor-install-")
    try:
        written = install_wheel(work, destination)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    record = option(args, "--record")
    if record:
        # Paths as the interpreter will see them: pip adds --root back itself.
        strip = len(root.rstrip(os.sep)) if root else 0
        with open(record, "w") as f:
            f.write("".join(path[strip:] + "\n" for path in written))


def install_wheel(work, destination):
    """Builds the wheel into work and unpacks it into destination as pip would;
    returns the paths written."""
    import zipfile

    name = backend.build_wheel_file(work)
    written = []
    with zipfile.ZipFile(os.path.join(work, name)) as wheel:
        for entry in wheel.infolist():
            if entry.filename.split("/")[0].endswith(".dist-info"):
                continue
            path = os.path.join(destination, *entry.filename.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(wheel.read(entry))
            os.chmod(path, (entry.external_attr >> 16) & 0o777)
            written.append(path)
    info = "%s-%s-py%d.%d.egg-info" % ((backend.DIST, backend.version()) + sys.version_info[:2])
    return written + write_egg_info(os.path.join(destination, info))


def bdist_wheel(args):
    backend.build_wheel_file(option(args, "--dist-dir") or option(args, "-d") or "dist")


COMMANDS = {"egg_info": egg_info, "install": install, "bdist_wheel": bdist_wheel, "develop": develop}


def main(argv):
    # Global options (--no-user-cfg and the like) come before the command.
    for i, arg in enumerate(argv):
        if arg in COMMANDS:
            try:
                COMMANDS[arg](argv[i + 1:])
            except backend.BuildError as error:
                backend.fail(error)
            return
    sys.exit("%s: setup.py serves pip (commands: %s); build with pip or CMake (see README.md)"
             % (backend.NAME, ", ".join(sorted(COMMANDS))))


main(sys.argv[1:])
