#!/usr/bin/env python3
"""Start-up time of corvane-ai against a dynamically linked C++ hello world.

Runs `corvane-ai version`, `corvane-ai config get broker.base-url` and the
hello world in turn, pair by pair, in an empty home directory, and prints the
median wall time of each and the median of the per-pair ratios.
Usage: startup.py CORVANE_AI HELLO [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def wall(argv, env, cwd):
    start = time.perf_counter()
    subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    binary, hello = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    with tempfile.TemporaryDirectory() as home:
        env = {"HOME": home, "PATH": "/usr/bin:/bin"}
        commands = {
            "version": [binary, "version"],
            "config get": [binary, "config", "get", "broker.base-url"],
        }
        for argv in list(commands.values()) + [[hello]]:
            wall(argv, env, home)  # warm-up
        for name, argv in commands.items():
            ratios, ours, theirs = [], [], []
            for _ in range(runs):
                a = wall(argv, env, home)
                b = wall([hello], env, home)
                ours.append(a)
                theirs.append(b)
                ratios.append(a / b)
            print(f"{name:<11} median {statistics.median(ours) * 1e3:6.2f} ms, hello world "
                  f"{statistics.median(theirs) * 1e3:6.2f} ms, ratio {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
