#!/usr/bin/env python3
"""Writes small YAML files that once cost far more time or memory than their
size suggests, to check that converting them stays cheap.

Usage: make_adversarial.py OUT_DIR [SCALE]
       make_adversarial.py --nesting OUT_DIR MIB...

  anchors.yaml  nested anchored sequences around a large alias expansion
                (each anchor once held a copy of its whole text)
  hex.yaml      one hexadecimal integer of many digits (once quadratic)
  flow.yaml     deeply nested flow sequences (once quadratic in the parser)
  buckets.yaml  a mapping of many keys, then many small mappings at its depth
                (each once cleared the large one's hash buckets: quadratic)

With --nesting, documents nested far past the converter's cap, each of
exactly MIB mebibytes, plus a gzip-compressed copy (.gz) to serve as a
download (the parser once spent hundreds of bytes per level before the
converter saw the first event):

  brackets-N.yaml   "[" repeated
  flowmap-N.yaml    "{a: " repeated (starts like JSON, too deep for it)
  dashes-N.yaml     "- " repeated on one line
  indented-N.yaml   "a:" on each line, one space deeper than the last
"""
import gzip
import sys
from pathlib import Path



def nesting(out_dir, mebibytes):
    out_dir.mkdir(parents=True, exist_ok=True)
    for mib in mebibytes:
        size = mib << 20
        indented = bytearray()
        depth = 0
        while len(indented) < size:
            indented += b" " * depth + b"a:\n"
            depth += 1
        shapes = {
            "brackets": b"[" * size,
            "flowmap": (b"{a: " * (size // 4 + 1))[:size],
            "dashes": (b"- " * (size // 2 + 1))[:size],
            "indented": bytes(indented[:size]),
        }
        for name, text in shapes.items():
            (out_dir / f"{name}-{mib}.yaml").write_bytes(text)
            (out_dir / f"{name}-{mib}.yaml.gz").write_bytes(gzip.compress(text, 9))


if sys.argv[1] == "--nesting":
    nesting(Path(sys.argv[2]), [int(mib) for mib in sys.argv[3:]])
    sys.exit(0)

out_dir = Path(sys.argv[1])
scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
out_dir.mkdir(parents=True, exist_ok=True)

# Ten aliases per level: level k expands to 10^k items.
lines = ["l0: &l0 [x, x, x, x, x, x, x, x, x, x]"]
for level in range(1, 6):
    items = ", ".join([f"*l{level - 1}"] * 10)
    lines.append(f"l{level}: &l{level} [{items}]")
depth = 50 * scale
nested = "".join(f"&n{i} [" for i in range(depth)) + "*l5" + "]" * depth
lines.append(f"nested: {nested}")
(out_dir / "anchors.yaml").write_text("\n".join(lines) + "\n")

(out_dir / "hex.yaml").write_text("a: 0x" + "f" * (50000 * scale) + "\n")

depth = 50000 * scale
(out_dir / "flow.yaml").write_text("a: " + "[" * depth + "]" * depth + "\n")

count = 50000 * scale
lines = ["top:", "  big:"] + [f"    k{i}: 1" for i in range(count)]
lines += [f"  m{i}: {{x: 1}}" for i in range(count)]
(out_dir / "buckets.yaml").write_text("\n".join(lines) + "\n")
