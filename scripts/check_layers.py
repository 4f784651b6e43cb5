#!/usr/bin/env python3
"""Checks the include graph of src/ against the layer order.

Each top folder of src/ is one layer; a file may include its own layer and the layers below it,
never one above or beside it. Also reports any cycle between folders. Exit status 1 on a finding.
"""
import pathlib
import re
import sys

# Lowest first; folders on one line are side by side (neither includes the other).
ORDER = [
    ["base"],
    ["platform"],
    ["vocabulary"],
    ["settings"],
    ["actions", "devices", "helper"],
    ["engine"],
    ["executor"],
    ["ui"],
    ["app"],
    ["windows"],
    ["main"],
]
RANK = {folder: rank for rank, folders in enumerate(ORDER) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    findings = []
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            findings.append(f"{path.relative_to(src)}: folder {folder} has no place in the layer order")
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            head = target.split("/")[0]
            if head not in RANK or head == folder:
                continue
            edges.setdefault(folder, set()).add(head)
            if RANK[head] >= RANK[folder]:
                where = "above" if RANK[head] > RANK[folder] else "beside"
                findings.append(f"{path.relative_to(src)} includes {target} ({head} is {where} {folder})")
    # Cycles between folders (depth-first search).
    state = {}

    def visit(node, stack):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                findings.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    for line in findings:
        print(line)
    print(f"{len(findings)} finding(s); folder graph: " +
          "; ".join(f"{k} -> {', '.join(sorted(v))}" for k, v in sorted(edges.items())))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
