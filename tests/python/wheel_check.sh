#!/bin/sh
# The wheel as a user gets it: `python3 -m build --no-isolation` on the source tree, installed
# into a fresh virtual environment, imported and used from a folder outside both trees.
# Usage: wheel_check.sh PYTHON SOURCE_DIR WORK_DIR. Exit 77 (skipped) without the build tools.
set -eu
python=$1
source=$2
work=$3

if ! "$python" -c "import build, setuptools, wheel, venv, ensurepip" 2>/dev/null; then
    echo "skipped: the wheel needs python3-build, python3-setuptools, python3-wheel and python3-venv"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/use"
"$python" -m build --no-isolation --outdir "$work/dist" "$source"
"$python" -m venv --system-site-packages "$work/venv"
PIP_ROOT_USER_ACTION=ignore "$work/venv/bin/python" -m pip install --quiet \
    --disable-pip-version-check --no-index --no-deps "$work"/dist/riduviz-*.whl

cd "$work/use"
env -u VIVI_TOOL -u PYTHONPATH "$work/venv/bin/python" - "$work/venv" <<'PY'
import os
import sys

import numpy as np

import riduviz

venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(riduviz.__file__).startswith(venv), riduviz.__file__
assert os.path.realpath(riduviz._batch.tool_path()).startswith(venv), riduviz._batch.tool_path()
a = np.arange(2 * 3 * 3, dtype=np.uint8).reshape(2, 3, 3)
np.testing.assert_array_equal(riduviz.rotate_left(a), np.rot90(a))
riduviz.save("a.png", a)
results = riduviz.batch(["a.png"], "out", "rotate-right")
assert results[0].error is None, results
np.testing.assert_array_equal(riduviz.load("out/a.png").array, np.rot90(a, -1))
package = os.path.dirname(riduviz.__file__)
assert os.path.exists(os.path.join(package, "py.typed")), os.listdir(package)
assert os.path.exists(os.path.join(package, "__init__.pyi")), os.listdir(package)
# The long description is the module's own page, not the C++ README.
from importlib import metadata
description = metadata.metadata("riduviz")["Description"] or metadata.metadata("riduviz").get_payload()
assert "import riduviz" in description and "pip install" in description, description[:300]
print("wheel:", sorted(os.listdir(package)))
PY

# The console script runs the tool inside the package, from any folder.
vivi="$work/venv/bin/vivi"
test -x "$vivi"
env -u VIVI_TOOL -u PYTHONPATH PATH=/usr/bin:/bin "$vivi" info a.png > info.txt
grep -q "size: *3 x 2 pixels" info.txt
if env -u VIVI_TOOL -u PYTHONPATH "$vivi" info missing.png 2> error.txt; then
    echo "vivi info of a missing file succeeded" >&2
    exit 1
fi
grep -q "missing.png" error.txt
echo "console script: $(head -n 1 info.txt)"
