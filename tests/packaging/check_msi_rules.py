#!/usr/bin/env python3
"""check_msi_rules.py MSI user|machine: the rules of Windows Installer's own
validation (its ICE checks) that bear on zel's installers, read from MSI's
tables. wixl runs none of them and msitools has no validation engine, so they
are checked here, each under the name of the ICE that checks it:

- every value fits its column: its type, its width, no null where the column
  takes none (ICE03); every key names a row that exists (ICE03, ICE08);
- every component is in a feature (ICE21), and its key path is a file or
  registry value of its own (ICE18, ICE44);
- per user: every component in the user's profile has a value under HKCU as
  its key path (ICE38, ICE43), and every folder it makes there has a row that
  removes it at uninstall (ICE64): the Assets folder, when the package is
  carried, by a row of the component that installs the logos into it;
- per machine: nothing in the user's profile or under HKCU (ICE57);
- a deferred custom action sits between InstallInitialize and InstallFinalize
  (ICE77), and runs a program in one of the MSI's folders (ICE68).
"""
import subprocess
import sys

msi, scope = sys.argv[1], sys.argv[2]
# The folders of a user's profile that Windows Installer names.
PROFILE = {"AppDataFolder", "LocalAppDataFolder", "SendToFolder", "DesktopFolder", "StartMenuFolder",
           "ProgramMenuFolder", "StartupFolder", "PersonalFolder", "FavoritesFolder", "TemplateFolder",
           "MyPicturesFolder", "NetHoodFolder", "PrintHoodFolder", "RecentFolder"}
faults = []


def msiinfo(*args):
    done = subprocess.run(["msiinfo", *args], capture_output=True, text=True)
    if done.returncode != 0:
        print(f"check_msi_rules: msiinfo {' '.join(args)}: {done.stderr}", file=sys.stderr)
        sys.exit(1)
    return done.stdout.replace("\r", "")


def table(name):
    """NAME's rows, as dicts of column to value (None for null), checked
    against the column types that the table declares."""
    lines = msiinfo("export", msi, name).split("\n")
    columns, types = lines[0].split("\t"), lines[1].split("\t")
    rows = []
    for line in lines[3:]:
        if not line:
            continue
        values = line.split("\t")
        row = {}
        for column, kind, value in zip(columns, types, values):
            where = f"{name}.{column} of {values[0]}"
            letter, width = kind[0], int(kind[1:] or 0)
            if value == "":
                if letter.islower():
                    faults.append(f"ICE03: {where} is null, which the column does not take")
                row[column] = None
                continue
            if letter in "iI":
                limit = 2**15 - 1 if width == 2 else 2**31 - 1
                if not value.lstrip("-").isdigit() or not -limit <= int(value) <= limit:
                    faults.append(f"ICE03: {where} is '{value}', not an integer of {width} bytes")
                row[column] = int(value) if value.lstrip("-").isdigit() else value
            else:
                if width and len(value) > width:
                    faults.append(f"ICE03: {where} has {len(value)} characters, more than its column's {width}")
                row[column] = value
        rows.append(row)
    return rows


tables = set(msiinfo("tables", msi).split())
get = lambda name: table(name) if name in tables else []
directories = {row["Directory"]: row for row in get("Directory")}
components = {row["Component"]: row for row in get("Component")}
files = {row["File"]: row for row in get("File")}
registry = {row["Registry"]: row for row in get("Registry")}
remove_files = get("RemoveFile")
features = {row["Feature"] for row in get("Feature")}
feature_components = get("FeatureComponents")
shortcuts = get("Shortcut")
actions = {row["Action"]: row for row in get("CustomAction")}
sequence = {row["Action"]: row["Sequence"] for row in get("InstallExecuteSequence")}


def key(what, value, rows):
    if value is not None and value not in rows:
        faults.append(f"ICE03: {what} names '{value}', which is no row of its table")


for name, row in directories.items():
    key(f"Directory {name}'s parent", row["Directory_Parent"], directories)
for name, row in components.items():
    key(f"Component {name}'s folder", row["Directory_"], directories)
for rows, what in ((files.values(), "File"), (registry.values(), "Registry"), (remove_files, "RemoveFile"),
                   (shortcuts, "Shortcut")):
    for row in rows:
        key(f"a {what} row's component", row["Component_"], components)
for row in remove_files:
    key(f"RemoveFile {row['FileKey']}'s folder", row["DirProperty"], directories)
for row in shortcuts:
    key(f"Shortcut {row['Shortcut']}'s folder", row["Directory_"], directories)
for row in feature_components:
    key("a FeatureComponents row's feature", row["Feature_"], features)
    key("a FeatureComponents row's component", row["Component_"], components)


def profile_folder(directory):
    """The profile folder that DIRECTORY is in, or None."""
    while directory:
        if directory in PROFILE:
            return directory
        directory = directories.get(directory, {}).get("Directory_Parent")
    return None


in_feature = {row["Component_"] for row in feature_components}
for name, row in components.items():
    if name not in in_feature:
        faults.append(f"ICE21: component {name} is in no feature")
    keypath, by_registry = row["KeyPath"], row["Attributes"] & 4
    owner = (registry if by_registry else files).get(keypath, {}).get("Component_")
    if keypath is not None and owner != name:
        faults.append(f"ICE18/ICE44: component {name}'s key path {keypath} is no "
                      f"{'registry value' if by_registry else 'file'} of its own")
    folder = profile_folder(row["Directory_"])
    if scope == "user" and folder and not (by_registry and registry.get(keypath, {}).get("Root") == 1):
        faults.append(f"ICE38: component {name} installs into {folder} and its key path is no value under HKCU")
    if scope == "machine" and folder:
        faults.append(f"ICE57: component {name} of a per-machine install installs into {folder}")
if scope == "machine":
    for row in registry.values():
        if row["Root"] == 1:
            faults.append(f"ICE57: the per-machine install writes HKCU\\{row['Key']} ({row['Component_']})")

removed = {}
for row in remove_files:
    if row["FileName"] is None and row["InstallMode"] in (2, 3):
        removed.setdefault(row["DirProperty"], set()).add(row["Component_"])
if scope == "user":
    for name, row in directories.items():
        if name not in PROFILE and profile_folder(name) and name not in removed:
            faults.append(f"ICE64: the folder {name} ({row['DefaultDir']}) is in the user's profile, "
                          "and no RemoveFile row removes it at uninstall")
# The logos' folder goes with the logos: in the profile by a row of their
# component, elsewhere as that component's own folder, which Windows
# Installer removes with it.
logos = {row["Component_"] for row in files.values() if row["FileName"].endswith("Logo.png")}
assets = {components[c]["Directory_"] for c in logos if c in components}
for folder in assets:
    if directories[folder]["DefaultDir"] != "Assets":
        faults.append(f"the logos are installed into {directories[folder]['DefaultDir']}, not Assets")
    if scope == "user" and not removed.get(folder, set()) & logos:
        faults.append("the Assets folder is removed at uninstall by no row of the component that fills it")

for name, row in actions.items():
    if row["Type"] & 0x400:  # deferred
        at = sequence.get(name)
        if at is not None and not sequence.get("InstallInitialize", 0) < at < sequence.get("InstallFinalize", 0):
            faults.append(f"ICE77: the deferred action {name} is at {at}, outside InstallInitialize and InstallFinalize")
    if row["Type"] & 0x3F == 34 and row["Source"] not in directories:
        faults.append(f"ICE68: {name} runs a program in '{row['Source']}', which is no folder of the MSI")

name = msi.rsplit("/", 1)[-1]
if faults:
    print(f"check_msi_rules: {name}:", *faults, sep="\n  ", file=sys.stderr)
    sys.exit(1)
print(f"{name} keeps Windows Installer's rules: {len(components)} components, "
      f"{len(directories)} folders, {len(actions)} custom actions"
      + (", the Assets folder removed with its logos" if assets else ", no package"))
