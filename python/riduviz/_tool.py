"""The `vivi` console script of the wheel: runs the vivi tool installed inside the package, with
the same arguments, in place of this process (so its exit status and signals are the tool's)."""

import os
import sys


def main():
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "vivi")
    if not os.access(tool, os.X_OK):
        from ._batch import tool_path

        try:
            tool = tool_path()
        except FileNotFoundError as error:
            print(f"vivi: {error}", file=sys.stderr)
            return 127
    if sys.platform == "win32":  # no exec there: run it and hand back its status
        import subprocess

        return subprocess.call([tool, *sys.argv[1:]])
    os.execv(tool, ["vivi", *sys.argv[1:]])
    return 127  # not reached


if __name__ == "__main__":
    sys.exit(main())
