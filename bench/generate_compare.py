#!/usr/bin/env python3
"""Whole `generate --openapi` runs against Node.js converting the same document.

Starts generate_fake (a service that answers every job at once), then runs in
turn, pair by pair, `corvane-ai generate --openapi DOC` and
`node node_compare.js --once KIND DOC`, each as a child process, and prints
for each the minimum and median CPU time (user + system, the child's own) and
peak memory, and the median of the pairwise CPU ratios. CPU time is the
figure to compare: the fake answers on the same cores, so wall time is noisy.

  bench/generate_compare.py CORVANE_AI GENERATE_FAKE DOC.json|DOC.yaml [PAIRS]

Node.js needs js-yaml on NODE_PATH for a YAML document.
"""
import os
import statistics
import subprocess
import sys
import tempfile


def run(command, env):
    """CPU seconds and peak MiB of one child run; fails on a non-zero exit."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{command[0]} exited with status {status}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def describe(name, runs):
    cpu = [c for c, _ in runs]
    peak = [p for _, p in runs]
    print(f"{name:10} cpu min {min(cpu):.3f} s  median {statistics.median(cpu):.3f} s  "
          f"peak median {statistics.median(peak):.1f} MiB")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, fake, document = (os.path.abspath(a) for a in sys.argv[1:4])
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    kind = "yaml" if document.endswith((".yaml", ".yml")) else "json"
    node_compare = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_compare.js")
    with tempfile.TemporaryDirectory() as home:
        service = subprocess.Popen([fake], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        env = dict(os.environ, HOME=home)
        for line in service.stdout:  # NAME=value lines, then an empty one
            if not line.strip():
                break
            name, _, value = line.strip().partition("=")
            env[name] = value
        ours = [binary, "generate", "--openapi", document, "--endpoint", "/x", "-o",
                os.path.join(home, "out.ts")]
        node = ["node", node_compare, "--once", kind, document]
        try:
            run(ours, env)  # warm-up: the page cache and the fake's first connection
            results = [(run(ours, env), run(node, env)) for _ in range(pairs)]
        finally:
            service.stdin.close()
            service.wait()
    describe("corvane-ai", [a for a, _ in results])
    describe("node", [b for _, b in results])
    ratios = [a[0] / b[0] for a, b in results]
    print(f"cpu ratio  median {statistics.median(ratios):.3f}  min {min(ratios):.3f}  "
          f"max {max(ratios):.3f}")


if __name__ == "__main__":
    main()
