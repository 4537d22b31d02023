#!/usr/bin/env python3
"""Lists the includes of each folder and fails on one that crosses the layering.

- Qt Widgets, Qt Gui and Qt Network only in rbframework/ (and in tests/ and
  bench/, which inspect widgets and serve the test network; resources/ draws
  the pictures at build time with Qt Gui). No Qt at all in SourcesQuorvane/.
- Mbed TLS only in SourcesQuorvane/.
- A folder's header only from the folders that may use it: the engine and
  rbframework are the bottom (the engine sees only the plugin interface of
  rbframework, and only rbframework its private headers in src/ and the
  test-only ones in testing/); shell uses rbframework; mailbox and composer use shell, never
  each other; program uses all of them but the engine. tests/ and bench/ may
  include any folder's header.

Run from anywhere: python3 scripts/check-includes.py [top of the sources]
"""
import os
import re
import subprocess
import sys

TOP = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
LAYERS = ["SourcesQuorvane", "rbframework", "shell", "mailbox", "composer", "program"]
MAY_USE = {
    "SourcesQuorvane": {"SourcesQuorvane"},
    "rbframework": {"rbframework", "rbframework/src", "rbframework/testing"},
    "shell": {"shell", "rbframework"},
    "mailbox": {"mailbox", "shell", "rbframework"},
    "composer": {"composer", "shell", "rbframework"},
    "program": {"program", "mailbox", "composer", "shell", "rbframework"},
}
QT_RESTRICTED = ["QtWidgets", "QtGui", "QtNetwork"]
QT_ALLOWED = {"rbframework": set(QT_RESTRICTED), "tests": set(QT_RESTRICTED), "bench": set(QT_RESTRICTED),
              "resources": {"QtGui"}}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|in)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def qt_headers():
    """Header name -> Qt module, from the installed Qt."""
    base = None
    for tool in ("qtpaths6", "/usr/lib/qt6/bin/qtpaths6", "qtpaths", "/usr/lib/qt6/bin/qtpaths"):
        try:
            base = subprocess.run([tool, "--query", "QT_INSTALL_HEADERS"], capture_output=True, text=True,
                                  check=True).stdout.strip()
            break
        except (OSError, subprocess.CalledProcessError):
            continue
    if not base or not os.path.isdir(os.path.join(base, "QtCore")):
        sys.exit("check-includes: Qt 6's headers were not found (qtpaths6 --query QT_INSTALL_HEADERS)")
    names = {}
    for module in sorted(os.listdir(base)):
        folder = os.path.join(base, module)
        if module.startswith("Qt") and os.path.isdir(folder):
            for name in os.listdir(folder):
                names.setdefault(name, module)
    return names


def sources():
    try:
        listed = subprocess.run(["git", "-C", TOP, "ls-files", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = [os.path.relpath(os.path.join(d, f), TOP) for d, _, fs in os.walk(TOP) for f in fs]
    return sorted(p for p in listed if p and SOURCE.search(p) and not p.startswith("build"))


def main():
    qt = qt_headers()
    files = sources()
    # Header path as included -> the layers that have a header of that path.
    owners = {}
    for path in files:
        folder = path.split("/")[0]
        if folder not in LAYERS:
            continue
        if path.startswith(("rbframework/src/", "rbframework/testing/")):
            folder = "/".join(path.split("/")[:2])  # the layer's private and test-only headers
        name = path
        if name.endswith(".h.in"):
            name = name[:-3]
        parts = name.split("/")
        for i in range(1, len(parts)):
            owners.setdefault("/".join(parts[i:]), set()).add(folder)
    owners.setdefault("sentorive_settings.h", set()).add("shell")  # configured from shell/settings.h.in

    faults = []
    for path in files:
        folder = path.split("/")[0]
        with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(2).strip()
            where = f"{path}:{number}: #include {m.group(1)}{name}{'>' if m.group(1) == '<' else chr(34)}"
            first = name.split("/")[0]
            module = first if first.startswith("Qt") and first in set(qt.values()) else qt.get(name)
            if module and folder == "SourcesQuorvane":
                faults.append(f"{where}: Qt in the engine")
            elif module in QT_RESTRICTED and module not in QT_ALLOWED.get(folder, set()):
                faults.append(f"{where}: {module} outside rbframework/")
            if first in ("mbedtls", "psa") and folder != "SourcesQuorvane":
                faults.append(f"{where}: Mbed TLS outside SourcesQuorvane/")
            if folder not in MAY_USE:
                continue  # tests/, bench/, resources/
            here = os.path.join(TOP, os.path.dirname(path), name)
            if m.group(1) == '"' and os.path.isfile(here):
                if os.path.relpath(here, TOP).split("/")[0] == folder:
                    continue
            if name == "rbframework/plugin_api.h" and folder == "SourcesQuorvane":
                continue  # the engine implements the plugin interface
            found = owners.get(name)
            if found and not found & MAY_USE[folder]:
                faults.append(f"{where}: a header of {'/'.join(sorted(found))}/ from {folder}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-includes: {len(faults)} include(s) cross the layering")
        return 1
    print("check-includes: every folder's includes keep to the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
