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
import signal
import subprocess
import sys

class WorkerError(RuntimeError):
    """A cluster's workers cannot run the batch (they cannot import riduviz)."""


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


def _die_with_parent(parent):
    """In the child before it runs the tool (Linux): killed when the thread that started it
    ends, which a worker that dies takes along; already orphaned, it stops at once."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:
        os._exit(1)


def run_file(words, input_path, output_path, tool=None):
    """Runs the tool on one file and reports how it went; never raises. The tool's process
    does not outlive this one (a Dask worker that is killed takes it along)."""
    # The files already keep the cores busy: each run's operation takes one thread, unless
    # set_threads (VIVI_THREADS) asked for more; the tool alone would take every core.
    environment = dict(os.environ)
    environment.setdefault("VIVI_THREADS", "1")
    try:
        tool = tool or tool_path()
        guard = None
        if sys.platform.startswith("linux"):
            parent = os.getpid()
            guard = lambda: _die_with_parent(parent)  # noqa: E731
        done = subprocess.run([tool, *words, input_path, output_path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              errors="replace", env=environment, preexec_fn=guard)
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


def _usable_cpus():
    """The CPUs this process may run on (its affinity mask where the system has one)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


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
    name> (with its extension replaced by ext, e.g. "png", when given).

    workers: tool runs at once on this machine (default: all cores); client: a
    distributed.Client, to run the files as tasks on its cluster instead (its workers need
    riduviz, started from the same Python environment). progress: show the bar (default: when
    standard error is a terminal). Returns one BatchResult per input, in order; a bad file (or
    one whose cluster worker died) is reported in its result and never stops the batch. Raises
    WorkerError, before anything is written, when a worker cannot import riduviz."""
    if client is not None and workers is not None:
        raise ValueError("give workers for a local batch or client for a cluster, not both")
    words = _command_words(command)
    inputs = [os.fspath(path) for path in inputs]
    output_dir = os.fspath(output_dir)
    outputs = _output_paths(inputs, output_dir, ext)
    if workers is None:
        workers = _usable_cpus()
    if not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a whole number >= 1, not {workers!r}")
    if client is not None:
        check_workers(client)  # before anything is written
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


# Run on each worker by reference to a builtin, so that it unpickles where riduviz does not.
_PROBE = "__import__('importlib.util').util.find_spec('riduviz') is not None"


def check_workers(client):
    """Raises WorkerError naming a worker of the client's cluster that cannot import riduviz
    (one started from another Python environment), with the fix."""
    found = client.run(eval, _PROBE)
    missing = sorted(worker for worker, ok in found.items() if not ok)
    if missing:
        others = f" (and {len(missing) - 1} more)" if len(missing) > 1 else ""
        raise WorkerError(
            f"worker {missing[0]}{others} cannot import riduviz: start the workers from the "
            f"Python environment riduviz is installed in, e.g. "
            f"venv/bin/python -m distributed.cli.dask_worker SCHEDULER_ADDRESS")


def _task_failure(future):
    """What a task that ended in an exception (a killed worker included) reports."""
    try:
        error = future.exception()
    except Exception as raised:  # noqa: BLE001  (the cluster's own failure)
        error = raised
    name = type(error).__name__
    if name == "KilledWorker":
        return "the worker running this file died (KilledWorker)"
    return f"the task failed on the cluster: {name}: {error}"


def _run_cluster(words, inputs, outputs, client, bar):
    import distributed

    futures = client.map(run_file, [words] * len(inputs), inputs, outputs, pure=False)
    try:
        for _ in distributed.as_completed(futures):
            bar.step()
        results = []
        for future, path in zip(futures, inputs):
            if future.status == "finished":
                results.append(future.result())
            else:
                results.append(BatchResult(path, None, _task_failure(future)))
        return results
    finally:
        client.cancel(futures)
