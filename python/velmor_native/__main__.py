"""python -m velmor_native --includes | --cmakedir | --pkgconfigdir"""
import sys

import velmor_native

USAGE = "usage: python -m velmor_native --includes | --cmakedir | --pkgconfigdir"
ANSWERS = {
    "--includes": lambda: " ".join("-I" + folder for folder in velmor_native.get_includes()),
    "--cmakedir": velmor_native.get_cmake_dir,
    "--pkgconfigdir": velmor_native.get_pkgconfig_dir,
}


def main(argv):
    if not argv or any(arg not in ANSWERS for arg in argv):
        if argv in (["-h"], ["--help"]):
            print(USAGE)
            return 0
        sys.stderr.write(USAGE + "\n")
        return 2
    for arg in argv:
        print(ANSWERS[arg]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
