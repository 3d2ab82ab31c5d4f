#!/usr/bin/env python3
"""The layer tables of docs/architecture.md hold: in vakto/, vaktogui/ and vaktogui_hook/ a module
(the header and source of one name, or one file where the table names it with its extension)
includes only modules of lower layers of its own folder, every module of the folder stands in its
table once, and the folders include only what their row of the folder table allows."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = ROOT / "docs" / "architecture.md"
FOLDERS = ("vakto", "vaktogui", "vaktogui_hook")
INCLUDE = re.compile(r'^#include "([a-z_0-9/]+)/([a-z_0-9]+\.h)"', re.M)
# What each folder may include from outside itself, as the folder table says.
OUTSIDE = {
    "vakto": lambda path: path.startswith("foundation/") and not path.startswith("foundation/window/"),
    "vaktogui": lambda path: path.startswith("foundation/") or path == "vaktogui_hook/vaktogui_hook.h",
    "vaktogui_hook": lambda path: False,
}


def read_tables(text):
    """{folder: {entry: layer}} from the tables under "### Inside `folder`"."""
    tables = {}
    for match in re.finditer(r"^### Inside `([a-z_]+)`.*?\n\n(.*?)(?=\n###|\n## |\Z)", text, re.M | re.S):
        folder, body = match.group(1), match.group(2)
        rows = {}
        for line in body.splitlines():
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 2 or not cells[0].isdigit():
                continue
            for name in re.findall(r"`([a-z_0-9.]+)`", cells[1]):
                if name in rows:
                    sys.exit(f"{folder}: `{name}` stands twice in its layer table")
                rows[name] = int(cells[0])
        tables[folder] = rows
    return tables


def entry_of(path, rows):
    return path.name if path.name in rows else path.stem


def check_folder(folder, rows):
    faults = []
    files = sorted(p for p in (ROOT / folder).iterdir() if p.suffix in (".h", ".cpp"))
    seen = set()
    for path in files:
        entry = entry_of(path, rows)
        seen.add(entry)
        if entry not in rows:
            faults.append(f"{folder}/{path.name}: its module `{entry}` has no layer in the table")
            continue
        for inc_folder, inc_file in INCLUDE.findall(path.read_text(encoding="utf-8")):
            included = f"{inc_folder}/{inc_file}"
            if inc_folder != folder:
                if not OUTSIDE[folder](included):
                    faults.append(f"{folder}/{path.name}: includes {included}, which its folder may not")
                continue
            used = entry_of(pathlib.Path(inc_file), rows)
            if used == entry:
                continue
            if used not in rows:
                faults.append(f"{folder}/{path.name}: includes {included}, which has no layer")
            elif rows[used] >= rows[entry]:
                faults.append(
                    f"{folder}/{path.name}: `{entry}` (layer {rows[entry]}) includes `{used}` "
                    f"(layer {rows[used]}), not a lower layer")
    for name in sorted(set(rows) - seen):
        faults.append(f"{folder}: the table names `{name}`, which is no module of the folder")
    return faults


def main():
    tables = read_tables(PAGE.read_text(encoding="utf-8"))
    faults = []
    for folder in FOLDERS:
        if folder not in tables:
            faults.append(f"{folder}: docs/architecture.md has no layer table for it")
            continue
        faults += check_folder(folder, tables[folder])
    for fault in faults:
        print(fault)
    if not faults:
        print("every module includes only lower layers, as docs/architecture.md says")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
