#!/usr/bin/env python3
"""Start-up benchmark runner: time to the first paint and memory then.

Each run starts one program with its standard output on a pipe and waits for
the line "painted RATE" that it writes once its main window has first been
painted (the program with QUORVEL_BENCH_REPORT_PAINT=1 in its environment and
its news window's draw fixed by QUORVEL_BENCH_NEWSDRAW; the bare window
always). Measured per run, at the moment the line arrives:

- time: from the spawn to the line, on a monotonic clock;
- peak memory of the process tree so far: the peak resident set (VmHWM) of
  the process, plus for every descendant it has started the last peak
  resident set read from /proc while that descendant was alive. Descendants
  are found through /proc/PID/task/TID/children, polled every 2 ms, so one
  that lives less than that may be missed. Summing each process's own peak
  may over-state the peak of the sum, never under-state it;
- processor time of the process so far (user and system, all its threads,
  those that have ended included), shown beside the figures: on a machine
  others load too, the wall time shows their load as well, this much less.

Then the run's process group is killed: what the program does after its
first paint, its end included, is not measured. A line without a rate fails
the run.

The programs run in turns, in a new order each round, after one warm-up
round that is not counted. Judged:

(a) each build of the program against the bare window (the bank over http,
    and over https with a test CA when --https-program is given), as the
    medians of the ratios of the runs of the same round: at most --time-goal
    in time and --memory-goal in memory;
(b) the program with its news window opening by itself, if asked, against
    fixed reference figures: its medians no worse than them.

Exits 1 when a goal is missed or (b) could not be measured, 2 when a program
or the bare window fails to run.
"""

import argparse
import os
import select
import signal
import statistics
import sys
import time


def read_children(pid):
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found.extend(int(c) for c in f.read().split())
    except OSError:
        pass
    return found


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return 0.0


def follow_descendants(pid, descendants):
    stack = read_children(pid)
    while stack:
        child = stack.pop()
        descendants[child] = max(descendants.get(child, 0), peak_kib(child))
        stack.extend(read_children(child))


class RunFailed(Exception):
    pass


def run_once(argv, env, timeout):
    """Seconds to the first paint, the tree's peak MiB then and the process's
    processor seconds then, for one run with env added to the environment;
    RunFailed if no painted line with a rate comes within timeout seconds."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    reader, writer = os.pipe()
    start = time.perf_counter()
    # A process group of its own, so that the run is killed whole.
    pid = os.posix_spawn(argv[0], argv, {**os.environ, **env}, setpgroup=0,
                         file_actions=[(os.POSIX_SPAWN_DUP2, writer, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2),
                                       (os.POSIX_SPAWN_CLOSE, reader)])
    os.close(devnull)
    os.close(writer)
    descendants = {}
    output = b""
    try:
        while b"\n" not in output:
            ready, _, _ = select.select([reader], [], [], 0.002)
            painted = time.perf_counter()
            if ready:
                chunk = os.read(reader, 4096)
                if not chunk:
                    raise RunFailed("ended before its first paint")
                output += chunk
                continue
            if painted - start > timeout:
                raise RunFailed(f"did not paint within {timeout:g} s")
            follow_descendants(pid, descendants)
        own = peak_kib(pid)
        cpu = cpu_seconds(pid)
        follow_descendants(pid, descendants)
    finally:
        os.close(reader)
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
    line = output.split(b"\n", 1)[0].decode(errors="replace")
    if not line.startswith("painted ") or not line[len("painted "):].strip():
        raise RunFailed(f"painted without a rate: {line!r}")
    return painted - start, (own + sum(descendants.values())) / 1024.0, cpu


def verdict(value, goal):
    return f"{value:6.3f}  goal {goal:g} or less: {'met' if value <= goal else 'NOT met'}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--window", required=True, help="the bare window program")
    parser.add_argument("--program", required=True, help="the program, its bank on loopback over http")
    parser.add_argument("--https-program", help="the program built for a loopback bank over https")
    parser.add_argument("--news", action="store_true",
                        help="also run the program with its news window opening by itself")
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds one run may take to paint")
    parser.add_argument("--time-goal", type=float, default=1.2)
    parser.add_argument("--memory-goal", type=float, default=1.25)
    parser.add_argument("--news-reference-time", type=float, default=1.05, help="seconds")
    parser.add_argument("--news-reference-memory", type=float, default=365.0, help="MiB")
    args = parser.parse_args()

    bare, program, https = "bare Qt window", "quorvel, bank over http", "quorvel, bank over https"
    news = "quorvel, news window opening"
    report = {"QUORVEL_BENCH_REPORT_PAINT": "1"}
    subjects = {bare: ([args.window], {}),
                program: ([args.program], {**report, "QUORVEL_BENCH_NEWSDRAW": "0"})}
    if args.https_program:
        subjects[https] = ([args.https_program], {**report, "QUORVEL_BENCH_NEWSDRAW": "0"})
    if args.news:
        subjects[news] = ([args.program], {**report, "QUORVEL_BENCH_NEWSDRAW": "1"})
    results = {name: [] for name in subjects}  # (round, seconds, MiB, processor seconds)
    news_failure = None

    for round_ in range(args.rounds + 1):
        names = list(subjects)
        names = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in names:
            if name == news and news_failure:
                continue
            argv, env = subjects[name]
            try:
                seconds, mib, cpu = run_once(argv, env, args.timeout)
            except RunFailed as e:
                if name != news:
                    print(f"{name} ({argv[0]}) {e}", file=sys.stderr)
                    return 2
                news_failure = str(e)
                continue
            if round_ > 0:
                results[name].append((round_, seconds, mib, cpu))

    print(f"Start-up to the main window's first paint, medians of {args.rounds} rounds "
          "(one warm-up round first, not counted):")
    print(f"  {'':32} {'time':>10} {'peak memory of the process tree':>33} {'processor time':>16}")
    for name, runs in results.items():
        if runs:
            w = statistics.median(r[1] for r in runs)
            m = statistics.median(r[2] for r in runs)
            c = statistics.median(r[3] for r in runs)
            print(f"  {name:32} {w:8.3f} s {m:29.1f} MiB {c:14.3f} s")

    by_round = {name: {r[0]: r for r in runs} for name, runs in results.items()}
    ok = True
    for name in (program, https):
        if name not in subjects:
            continue
        time_ratio = statistics.median(by_round[name][r][1] / by_round[bare][r][1] for r in by_round[bare])
        mem_ratio = statistics.median(by_round[name][r][2] / by_round[bare][r][2] for r in by_round[bare])
        print(f"(a) {name} against the bare window, median of the ratios round by round:")
        print(f"  time   {verdict(time_ratio, args.time_goal)}")
        print(f"  memory {verdict(mem_ratio, args.memory_goal)}")
        ok = ok and time_ratio <= args.time_goal and mem_ratio <= args.memory_goal

    if args.news:
        print(f"(b) quorvel with the news window opening against {args.news_reference_time:g} s "
              f"and {args.news_reference_memory:g} MiB:")
        if news_failure or not results[news]:
            print(f"  NOT measured: the program {news_failure or 'never ran'}")
            ok = False
        else:
            w = statistics.median(r[1] for r in results[news]) / args.news_reference_time
            m = statistics.median(r[2] for r in results[news]) / args.news_reference_memory
            print(f"  time   {verdict(w, 1.0)} (no worse)")
            print(f"  memory {verdict(m, 1.0)} (no worse)")
            ok = ok and w <= 1.0 and m <= 1.0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
