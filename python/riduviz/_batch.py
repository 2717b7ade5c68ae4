"""One vivi command over many files, on all cores of this machine or on a Dask cluster.

Each file is one run of the vivi tool, `vivi COMMAND... INPUT OUTPUT`, with OUTPUT the input's
file name in the output folder (its extension replaced when one is given, as `vivi batch --ext`
does); so the command syntax, the codecs and the exit statuses are the
tool's own, a file that crashes or hangs its run harms no other, and Ctrl-C reaches every run
(each cancels cleanly and writes nothing). Locally, up to `workers` tool processes run at once,
each started and awaited by a thread of a pool; on a cluster each file is a task that runs the
tool installed on the worker, reading and writing the paths given (the storage is the user's to
share).
"""

import collections
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys

BatchResult = collections.namedtuple("BatchResult", "input output error")
BatchResult.__doc__ = """One file of a batch: output is the path written (None on failure),
error the tool's message (None on success)."""


def tool_path():
    """The vivi tool: $VIVI_TOOL, else the one inside this package, else vivi on PATH."""
    candidates = [os.environ.get("VIVI_TOOL"),
                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "vivi"),
                  shutil.which("vivi")]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError("the vivi tool was not found: set VIVI_TOOL to its path")


def run_file(words, input_path, output_path, tool=None):
    """Runs the tool on one file and reports how it went; never raises."""
    # The files already keep the cores busy: each run's operation takes one thread, unless
    # set_threads (VIVI_THREADS) asked for more; the tool alone would take every core.
    environment = dict(os.environ)
    environment.setdefault("VIVI_THREADS", "1")
    try:
        tool = tool or tool_path()
        done = subprocess.run([tool, *words, input_path, output_path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              errors="replace", env=environment)
    except OSError as error:
        return BatchResult(input_path, None, str(error))
    if done.returncode == 0:
        return BatchResult(input_path, output_path, None)
    lines = [line.strip() for line in done.stderr.splitlines() if line.strip()]
    message = lines[-1] if lines else f"vivi exited with status {done.returncode}"
    if message.startswith("vivi: "):
        message = message[len("vivi: "):]
    return BatchResult(input_path, None, message)


class _Bar:
    """One progress bar for the whole batch on standard error: files done of all."""

    def __init__(self, total, shown):
        self.total, self.done, self.shown = total, 0, shown
        self._draw()

    def step(self):
        self.done += 1
        self._draw()

    def close(self):
        if self.shown:
            sys.stderr.write("\n")
            sys.stderr.flush()

    def _draw(self):
        if not self.shown:
            return
        width = 30
        filled = width * self.done // self.total if self.total else width
        sys.stderr.write(f"\rbatch [{'#' * filled}{'.' * (width - filled)}] "
                         f"{self.done}/{self.total} files")
        sys.stderr.flush()


def _command_words(command):
    words = shlex.split(command) if isinstance(command, str) else [str(w) for w in command]
    if not words:
        raise ValueError("the command is empty: give a vivi command such as \"rotate 30\"")
    return words


def _output_paths(inputs, output_dir, ext):
    outputs, seen = [], {}
    for path in inputs:
        name = os.path.basename(path)
        if not name:
            raise ValueError(f"input {path!r} names no file")
        if ext:
            name = os.path.splitext(name)[0] + "." + ext.lstrip(".")
        if name in seen:
            raise ValueError(f"inputs {seen[name]!r} and {path!r} would both be written to "
                             f"{name!r}")
        seen[name] = path
        outputs.append(os.path.join(output_dir, name))
    return outputs


def batch(inputs, output_dir, command, workers=None, client=None, progress=None, ext=None):
    """Runs one vivi command, e.g. "rotate 30 --smooth" or "rescale 800x600" (a string split as
    a shell would, or a list of words), over every input file, writing output_dir/<input's
    name> (with its extension replaced by ext, e.g. "png", when given). workers: tool runs at once on this machine (default: all cores); client: a
    distributed.Client, to run the files as tasks on its cluster instead. progress: show the
    bar (default: when standard error is a terminal). Returns one BatchResult per input, in
    order; a bad file is reported in its result and never stops the batch."""
    if client is not None and workers is not None:
        raise ValueError("give workers for a local batch or client for a cluster, not both")
    words = _command_words(command)
    inputs = [os.fspath(path) for path in inputs]
    output_dir = os.fspath(output_dir)
    outputs = _output_paths(inputs, output_dir, ext)
    if workers is None:
        workers = os.cpu_count() or 1
    if not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a whole number >= 1, not {workers!r}")
    os.makedirs(output_dir, exist_ok=True)
    shown = sys.stderr.isatty() if progress is None else bool(progress)
    bar = _Bar(len(inputs), shown)
    try:
        if client is None:
            return _run_local(words, inputs, outputs, workers, bar)
        return _run_cluster(words, inputs, outputs, client, bar)
    finally:
        bar.close()


def _run_local(words, inputs, outputs, workers, bar):
    tool = tool_path()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    try:
        futures = [pool.submit(run_file, words, i, o, tool) for i, o in zip(inputs, outputs)]
        for _ in concurrent.futures.as_completed(futures):
            bar.step()
        return [future.result() for future in futures]
    finally:
        # On Ctrl-C the running tools have had the signal too and stop; nothing new starts.
        pool.shutdown(wait=True, cancel_futures=True)


def _run_cluster(words, inputs, outputs, client, bar):
    import distributed

    futures = client.map(run_file, [words] * len(inputs), inputs, outputs, pure=False)
    try:
        for _ in distributed.as_completed(futures):
            bar.step()
        return client.gather(futures)
    finally:
        client.cancel(futures)
