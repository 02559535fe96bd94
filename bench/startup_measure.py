#!/usr/bin/env python3
"""Start-up benchmark runner: wall time and peak memory of process trees.

Each run starts one program and waits for it to exit: the program is told to
quit once its main window has been painted (QUORVEL_BENCH_EXIT_AFTER_PAINT=1
in its environment, its news window's draw fixed by QUORVEL_BENCH_NEWSDRAW),
the bare window quits then by itself. Measured per run:

- wall time: from the spawn to the reaped exit, on a monotonic clock;
- peak memory of the process tree: the peak resident set of the process,
  from the kernel's accounting at its exit (wait4's ru_maxrss), plus for
  every descendant it starts the last peak resident set (VmHWM) read from
  /proc while that descendant was alive. The descendants are found through
  /proc/PID/task/TID/children, polled every 2 ms, so a descendant that lives
  less than that may be missed, and one that leaves the process tree (a
  daemon) is followed only until it leaves. Summing each process's own peak
  may over-state the peak of the sum, never under-state it.

The programs run in turns, in a new order each round, after one warm-up
round that is not counted. Two comparisons are judged:

(a) the program against the bare window, as the medians of the ratios of
    the runs of the same round: at most --time-goal in time and
    --memory-goal in memory;
(b) the program with its news window opening by itself, if given, against
    fixed reference figures: its medians no worse than them.

Exits 1 when a goal is missed or (b) could not be measured, 2 when the
program or the bare window fails to run.
"""

import argparse
import os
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


class RunFailed(Exception):
    pass


def run_once(argv, env, timeout, check):
    """Wall seconds and tree peak MiB of one run with env added to the
    environment; RunFailed if it does not exit cleanly within timeout seconds
    or leaves check empty."""
    if check:
        try:
            os.remove(check)
        except FileNotFoundError:
            pass
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    # A process group of its own, so that a run that hangs is ended whole.
    pid = os.posix_spawn(argv[0], argv, {**os.environ, **env}, setpgroup=0,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.close(devnull)
    descendants = {}
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        if time.perf_counter() - start > timeout:
            os.killpg(pid, signal.SIGKILL)
            os.wait4(pid, 0)
            raise RunFailed(f"did not exit within {timeout:g} s")
        stack = read_children(pid)
        while stack:
            child = stack.pop()
            descendants[child] = max(descendants.get(child, 0), peak_kib(child))
            stack.extend(read_children(child))
        time.sleep(0.002)
    wall = time.perf_counter() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise RunFailed(f"ended with status {status}")
    if check and (not os.path.exists(check) or os.path.getsize(check) == 0):
        raise RunFailed(f"left {check} empty: no rates")
    return wall, (usage.ru_maxrss + sum(descendants.values())) / 1024.0


def verdict(value, goal):
    return f"{value:6.3f}  goal {goal:g} or less: {'met' if value <= goal else 'NOT met'}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--window", required=True, help="the bare window program")
    parser.add_argument("--program", required=True, help="the program")
    parser.add_argument("--check", help="the rates file --program must write")
    parser.add_argument("--news", action="store_true",
                        help="also run the program with its news window opening by itself")
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds one run may take")
    parser.add_argument("--time-goal", type=float, default=1.2)
    parser.add_argument("--memory-goal", type=float, default=1.25)
    parser.add_argument("--news-reference-time", type=float, default=1.05, help="seconds")
    parser.add_argument("--news-reference-memory", type=float, default=365.0, help="MiB")
    args = parser.parse_args()

    bare, program, news = "bare Qt window", "quorvel", "quorvel, news window opening"
    quit_early = {"QUORVEL_BENCH_EXIT_AFTER_PAINT": "1"}
    subjects = {bare: ([args.window], {}, None),
                program: ([args.program], {**quit_early, "QUORVEL_BENCH_NEWSDRAW": "0"}, args.check)}
    if args.news:
        subjects[news] = ([args.program], {**quit_early, "QUORVEL_BENCH_NEWSDRAW": "1"}, args.check)
    results = {name: [] for name in subjects}  # (round, wall, MiB)
    news_failure = None

    for round_ in range(args.rounds + 1):
        names = list(subjects)
        names = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in names:
            if name == news and news_failure:
                continue
            argv, env, check = subjects[name]
            try:
                wall, mem = run_once(argv, env, args.timeout, check)
            except RunFailed as e:
                if name != news:
                    print(f"{name} ({argv[0]}) {e}", file=sys.stderr)
                    return 2
                news_failure = str(e)
                continue
            if round_ > 0:
                results[name].append((round_, wall, mem))

    print(f"Start-up, medians of {args.rounds} rounds (one warm-up round first, not counted):")
    print(f"  {'':32} {'wall time':>10} {'peak memory of the process tree':>33}")
    for name, runs in results.items():
        if runs:
            w = statistics.median(r[1] for r in runs)
            m = statistics.median(r[2] for r in runs)
            print(f"  {name:32} {w:8.3f} s {m:29.1f} MiB")

    by_round = {name: {r[0]: r for r in runs} for name, runs in results.items()}
    time_ratio = statistics.median(by_round[program][r][1] / by_round[bare][r][1] for r in by_round[bare])
    mem_ratio = statistics.median(by_round[program][r][2] / by_round[bare][r][2] for r in by_round[bare])
    print("(a) quorvel against the bare window, median of the ratios round by round:")
    print(f"  time   {verdict(time_ratio, args.time_goal)}")
    print(f"  memory {verdict(mem_ratio, args.memory_goal)}")
    ok = time_ratio <= args.time_goal and mem_ratio <= args.memory_goal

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
