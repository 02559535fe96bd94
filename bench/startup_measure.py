#!/usr/bin/env python3
"""Start-up benchmark runner: wall time and peak memory of three programs.

Each run starts one program and waits for it to exit (the programs quit on
their own once their window has been painted). Measured per run:

- wall time: from the spawn to the reaped exit, on a monotonic clock;
- peak memory: the peak resident set of the process, from the kernel's
  accounting at its exit (wait4's ru_maxrss), plus for every descendant it
  starts the last peak resident set (VmHWM) read from /proc while that
  descendant was alive. The descendants are found through
  /proc/PID/task/TID/children, polled every 2 ms, so a descendant that lives
  less than that may be missed, and one that leaves the process tree (a
  daemon) is followed only until it leaves. Summing each process's own peak
  may over-state the peak of the sum, never under-state it.

The three programs run in turns, one warm-up round first and not counted;
the medians over the rounds are compared.
"""

import argparse
import os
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


def run_once(argv, cwd):
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, dict(os.environ),
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.close(devnull)
    descendants = {}
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        stack = read_children(pid)
        while stack:
            child = stack.pop()
            descendants[child] = max(descendants.get(child, 0), peak_kib(child))
            stack.extend(read_children(child))
        time.sleep(0.002)
    wall = time.perf_counter() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"{argv[0]} did not exit cleanly (status {status})")
    return wall, (usage.ru_maxrss + sum(descendants.values())) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--window", required=True, help="the bare window program")
    parser.add_argument("--program", required=True, help="the program under test")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--check", help="a file the program must have written (its rates file)")
    args = parser.parse_args()

    subjects = [
        ("bare Qt window", [args.window]),
        ("floor (shared GL context)", [args.window, "--share-contexts"]),
        ("quorvel", [args.program]),
    ]
    results = {name: ([], []) for name, _ in subjects}
    for round_ in range(args.rounds + 1):
        order = subjects[round_ % 3:] + subjects[:round_ % 3]
        for name, argv in order:
            wall, mem = run_once(argv, os.path.dirname(argv[0]))
            if round_ > 0:
                results[name][0].append(wall)
                results[name][1].append(mem)
    if args.check and os.path.getsize(args.check) == 0:
        sys.exit(f"{args.check} is empty: the program did not get its rates")

    med = {name: (statistics.median(w), statistics.median(m)) for name, (w, m) in results.items()}
    print(f"Medians of {args.rounds} runs each (after one warm-up round):")
    print(f"  {'':28} {'wall time':>10} {'peak memory':>12}")
    for name, (w, m) in med.items():
        print(f"  {name:28} {w:9.3f}s {m:9.1f} MiB")
    program = med["quorvel"]
    print("Ratios of quorvel to:")
    for name in ("bare Qt window", "floor (shared GL context)"):
        w, m = med[name]
        print(f"  {name:28} time {program[0] / w:5.2f}   memory {program[1] / m:5.2f}")
    w, m = med["floor (shared GL context)"]
    worst = max(program[0] / w, program[1] / m)
    print(f"Goal against the floor: 1.10 or less; {'met' if worst <= 1.10 else 'NOT met'} ({worst:.2f}).")
    return 0 if worst <= 1.10 else 1


if __name__ == "__main__":
    sys.exit(main())
