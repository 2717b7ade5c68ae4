"""python3 -m riduviz batch [--workers N | --scheduler ADDRESS] [--ext EXT] COMMAND OUTPUT_DIR
INPUT..."""

import argparse
import sys

from ._batch import WorkerError, batch


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m riduviz")
    commands = parser.add_subparsers(dest="action", required=True)
    run = commands.add_parser(
        "batch", help="run one vivi command over many files",
        description="Runs `vivi COMMAND INPUT OUTPUT_DIR/<name of INPUT>` for every INPUT, on "
                    "all cores or on a Dask cluster. Exit status 0 when every file succeeded, "
                    "1 when any failed (each failure is listed), 130 on Ctrl-C.")
    where = run.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="tool runs at once on this machine (default: all cores)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on the Dask cluster of this scheduler, e.g. tcp://host:8786")
    run.add_argument("--ext", metavar="EXT",
                     help="give the outputs this extension (and so format), e.g. png")
    run.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    run.add_argument("command", metavar="COMMAND",
                     help='one vivi command as one argument, e.g. "rotate 30 --smooth"')
    run.add_argument("output_dir", metavar="OUTPUT_DIR")
    run.add_argument("inputs", metavar="INPUT", nargs="+")
    args = parser.parse_args(argv)

    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    client = None
    try:
        if args.scheduler:
            try:
                import distributed
            except ImportError:
                parser.error("--scheduler needs Dask's distributed (python3-distributed)")
            client = distributed.Client(args.scheduler)
        results = batch(args.inputs, args.output_dir, args.command, workers=args.workers,
                        client=client, progress=False if args.quiet else None, ext=args.ext)
    except KeyboardInterrupt:
        print("cancelled", file=sys.stderr)
        return 130
    except (ValueError, FileNotFoundError) as error:
        print(f"python3 -m riduviz batch: {error}", file=sys.stderr)
        return 2
    except WorkerError as error:
        print(f"python3 -m riduviz batch: {error}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    failed = [result for result in results if result.error is not None]
    for result in failed:
        print(f"{result.input}: {result.error}", file=sys.stderr)
    if failed:
        print(f"{len(results) - len(failed)} of {len(results)} files written", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
