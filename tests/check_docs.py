#!/usr/bin/env python3
"""check_docs.py SOURCE: the README and docs/*.md against the repository.

- Every relative link and image resolves, and every #anchor names a heading
  of its page, as GitHub forms heading anchors.
- Every code block of commands that names a repository file (scripts/...,
  tests/..., po/..., packaging/..., cmake/..., src/..., bench/..., docs/...)
  names one that exists, and every `--preset NAME` names a preset.
- The registry table of docs/deploying-windows.md names exactly the values
  that packaging/zel.wxs and packaging/zel-machine.wxs write, with their types.
- The upgrade codes stated there are those of cmake/msi.cmake, and the product
  codes stated for this version are those msi.cmake derives.
"""
import json
import pathlib
import re
import sys
import unicodedata
import uuid
import xml.etree.ElementTree as ET

source = pathlib.Path(sys.argv[1]).resolve()
failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def split_blocks(text):
    """(prose lines, code blocks): each block is (first line number, info, lines)."""
    prose, blocks = [], []
    lines = text.split("\n")
    i = 0
    in_list = False
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(\s*)(`{3,}|~{3,})(.*)$", line)
        if fence:
            marker, info = fence.group(2), fence.group(3).strip()
            start, body = i + 1, []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(marker):
                body.append(lines[i])
                i += 1
            blocks.append((start + 1, info, body))
            prose.append("")
            i += 1
            continue
        # An indented block: four spaces after a blank line, outside a list
        # item's own continuation (which is indented by the item's marker).
        indent = len(line) - len(line.lstrip(" "))
        previous_blank = i == 0 or lines[i - 1].strip() == ""
        if line.strip() and previous_blank and indent >= 4 + (3 if in_list else 0):
            start, body = i, []
            while i < len(lines) and (not lines[i].strip() or
                                      len(lines[i]) - len(lines[i].lstrip(" ")) >= indent):
                body.append(lines[i][indent:])
                i += 1
            blocks.append((start + 1, "", body))
            continue
        if re.match(r"^\s*([-*+]|\d+\.)\s", line):
            in_list = True
        elif line.strip() and indent == 0:
            in_list = False
        prose.append(line)
        i += 1
    return "\n".join(prose), blocks


def anchor(heading, seen):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").strip().lower()
    text = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LNM")
    text = text.replace(" ", "-")
    count = seen.get(text, 0)
    seen[text] = count + 1
    return text if count == 0 else f"{text}-{count}"


def anchors_of(path):
    prose, _ = split_blocks(path.read_text(encoding="utf-8"))
    seen, found = {}, set()
    for line in prose.split("\n"):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            found.add(anchor(m.group(1), seen))
    return found


pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
presets = json.loads((source / "CMakePresets.json").read_text())
preset_names = {p["name"] for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")
                for p in presets.get(kind, []) if not p.get("hidden")}
repo_path = re.compile(
    r"(?<![\w./$%~-])(?:\./)?((?:scripts|tests|po|packaging|cmake|src|bench|docs)/[\w./+-]*[\w+-])")
output_of = re.compile(r"(?:-o|--output|>)\s*$")
not_commands = {"ini", "json", "xml", "text", "po", "diff", "toml", "yaml"}

for page in pages:
    where = page.relative_to(source)
    text = page.read_text(encoding="utf-8")
    prose, blocks = split_blocks(text)
    # Inline code is no link.
    prose = re.sub(r"(`+)(?:(?!\1).)+?\1", "", prose)
    for target in re.findall(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", prose):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # an address outside the repository
        file_part, _, fragment = target.partition("#")
        linked = (page.parent / file_part).resolve() if file_part else page
        if not linked.exists():
            fail(where, f"link to {target}: no such file")
            continue
        if fragment and linked.suffix == ".md" and fragment not in anchors_of(linked):
            fail(where, f"link to {target}: no heading with the anchor #{fragment}")
    for line_number, info, body in blocks:
        if info.split(" ")[0].lower() in not_commands:
            continue
        for offset, line in enumerate(body):
            for m in repo_path.finditer(line):
                if output_of.search(line[:m.start()]):
                    continue  # a file the command makes
                named = m.group(1).rstrip(".")
                if not (source / named).exists():
                    fail(where, f"line {line_number + offset}: names {named}, which does not exist")
            for name in re.findall(r"--preset(?:\s+|=)([\w.-]+)", line):
                if name not in preset_names:
                    fail(where, f"line {line_number + offset}: names preset {name}, which does not exist")

# The registry values each installer writes, from its WiX source.
WIX = "{http://schemas.microsoft.com/wix/2006/wi}"
kinds = {"string": "REG_SZ", "integer": "REG_DWORD", "expandable": "REG_EXPAND_SZ",
         "multiString": "REG_MULTI_SZ", "binary": "REG_BINARY"}


# The class the classic verb names, which the WiX sources take from cmake.
classic_clsid = re.search(r"^set\(ZEL_MENU_CLASSIC_CLSID ([0-9A-F-]{36})\)$",
                          (source / "cmake" / "explorer-menu.cmake").read_text(), re.M).group(1)


def written(wxs):
    values = set()
    root = ET.parse(wxs).getroot()

    def walk(element, hive, key):
        for child in element:
            if child.tag == WIX + "RegistryKey":
                walk(child, child.get("Root", hive), child.get("Key"))
            elif child.tag == WIX + "RegistryValue":
                where = (child.get("Root", hive) + "\\" + child.get("Key", key)).replace(
                    "$(var.ClassicClsid)", classic_clsid)
                values.add((where,
                            child.get("Name") or "(default)", kinds[child.get("Type")]))
            else:
                walk(child, hive, key)
    walk(root, None, None)
    return values


deploying = source / "docs" / "deploying-windows.md"
where = deploying.relative_to(source)
text = deploying.read_text(encoding="utf-8")
packages = {"per-user": source / "packaging" / "zel.wxs",
            "per-machine": source / "packaging" / "zel-machine.wxs"}
registry = re.search(r"^## Registry\n(.*?)(?=^## )", text, re.S | re.M)
if not registry:
    fail(where, "no section '## Registry'")
else:
    stated = {name: set() for name in packages}
    for row in re.findall(r"^\|(.*)\|\s*$", registry.group(1), re.M):
        cells = [c.strip() for c in row.split("|")]
        if cells[0] not in packages:
            continue
        key, value, kind = (c.strip("`") for c in cells[1:4])
        stated[cells[0]].add((key, value, kind))
    for name, wxs in packages.items():
        actual = written(wxs)
        for missing in sorted(actual - stated[name]):
            fail(where, f"the {name} MSI writes {missing}, which the table does not name")
        for extra in sorted(stated[name] - actual):
            fail(where, f"the table names {extra} for the {name} MSI, which does not write it")

msi = (source / "cmake" / "msi.cmake").read_text()
codes = dict(re.findall(r'SCOPE STREQUAL "(\w+)"\)\s*set\(upgrade_code ([0-9A-Fa-f-]{36})\)', msi))
version = re.search(r"project\(zel VERSION ([0-9.]+)", (source / "CMakeLists.txt").read_text()).group(1)
guid = r"\{([0-9A-Fa-f-]{36})\}"
for name in packages:
    scope = name.removeprefix("per-")
    if scope not in codes:
        fail("cmake/msi.cmake", f"no upgrade code for {scope}")
        continue
    rows = re.findall(rf"^\| {name} \| `{guid}` \|\s*$", text, re.M)
    if [r.upper() for r in rows] != [codes[scope].upper()]:
        fail(where, f"the {name} upgrade code stated is {rows}, cmake/msi.cmake has {codes[scope]}")
    rows = re.findall(rf"^\| {name} ([0-9.]+) \| `{guid}` \| `{guid}` \|\s*$", text, re.M)
    if len(rows) != 1:
        fail(where, f"no single row of {name} product codes")
        continue
    stated_version, x64, x86 = rows[0]
    if stated_version != version:
        fail(where, f"the {name} product codes are for {stated_version}; this version is {version}")
    for arch, code in (("x64", x64), ("x86", x86)):
        derived = str(uuid.uuid5(uuid.UUID(codes[scope]), f"product {version} {arch}")).upper()
        if code.upper() != derived:
            fail(where, f"the {name} {arch} product code is {code}; cmake/msi.cmake derives {derived}")

for failure in failures:
    print(f"check_docs: {failure}", file=sys.stderr)
if failures:
    sys.exit(1)
print(f"check_docs: ok ({len(pages)} pages)")
