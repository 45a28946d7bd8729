#!/usr/bin/env python3
"""What the Windows setup executable is made of.

Prints the size of vontrel-setup.exe, of the compressed product it carries
and the setting that made it (the build's VONTREL_COMPRESSION, from
payload/compression.json), and the difference (the program's own overhead,
which every download pays); then its sections, and its parts as the linker
placed them (vontrel-setup.map, written by every Windows build): the page's
files (fonts apart), the Brotli decoder and its dictionary, the C++ and C
libraries, the JSON library's code, the program itself, unwind tables,
imports, resources, and what headers and section alignment add.

    python3 tests/bench/size_report.py [build/windows]
"""
import collections, json, os, re, subprocess, sys

build = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
exe = os.path.join(build, "vontrel-setup.exe")
product = os.path.getsize(os.path.join(build, "payload", "product.br"))
size = os.path.getsize(exe)

print(f"vontrel-setup.exe      {size:>12,} bytes")
print(f"compressed product     {product:>12,} bytes")
setting = os.path.join(build, "payload", "compression.json")
if os.path.exists(setting):
    with open(setting) as f:
        made = json.load(f)
    calls = ", x86 calls converted" if made.get("x86_calls") else ""
    pieces = made.get("pieces", 1)
    print(f"  compression          {made['compression']} (quality {made['quality']}, window {made['lgwin']}{calls}),"
          f" {made['stream'] / made['product']:.3f} of {made['product']:,} bytes,"
          f" {pieces} piece{'' if pieces == 1 else 's'}")
else:
    print("  compression          not recorded (a build older than payload/compression.json)")
print(f"overhead               {size - product:>12,} bytes")

print("\nsections (in the shipped file)")
headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], capture_output=True, text=True, check=True).stdout
for line in headers.splitlines():
    m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
    if m:
        print(f"  {m.group(1):<18}{int(m.group(2), 16):>12,}")

# What each input put into the file, from the linker's map: every input
# section of a section that ships, by the library or object it came from.
PARTS = [
    # (part, pattern on "input section name<TAB>input file"), first match wins
    ("unwind tables", r"^\.(pdata|xdata)"),
    ("compressed product", r"\tlibvontrel_payload\.a\(product_payload"),
    ("page files", r"\tlibvontrel_page_files\.a\(page_files\.S"),
    ("Brotli dictionary", r"\tlibvontrel_brotli_dec\.a\(dictionary\."),
    ("Brotli decoder", r"\tlibvontrel_brotli_dec\.a"),
    ("JSON (its templates in our code)", r"nlohmann"),
    ("C++ standard library", r"\t.*/lib(stdc\+\+|gcc|gcc_eh|supc\+\+)\.a"),
    ("C++ library templates in our code", r"^\.[a-z]+\$_ZN?K?St"),
    ("imports", r"^\.idata|\t.*/lib[a-z0-9_]+\.a\([a-z0-9_]+s\d+\.o\)|\tdelayload/"),
    ("C runtime (MinGW)", r"\t.*/(lib(mingw32|mingwex|msvcrt|moldname|winpthread|pthread|kernel32|uuid)\.a|crt2\.o|crtbegin\.o|crtend\.o)"),
    ("resources", r"^\.rsrc|\.res$"),
    ("relocations", r"^\.reloc|\tdll stuff$"),
    ("program", r"\t(libvontrel_|CMakeFiles/)"),
]


def shipped_sections(exe):
    """Sections with bytes in the file, and their size there."""
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], capture_output=True, text=True, check=True).stdout
    sizes = {}
    lines = out.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
        if m and i + 1 < len(lines) and "CONTENTS" in lines[i + 1]:
            sizes[m.group(1)] = int(m.group(2), 16)
    return sizes


def parts_from_map(path, ships):
    totals = collections.Counter()
    unplaced = collections.Counter()
    with open(path) as f:
        text = f.read()
    text = text[text.index("Linker script and memory map"):]
    output = None
    pending = None  # an input section's name, when its figures are on the next line
    for line in text.splitlines():
        m = re.match(r"^(\.\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$", line)
        if m:
            output, pending = m.group(1), None
            continue
        m = re.match(r"^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            name, size, source = m.group(1), int(m.group(2), 16), m.group(3)
        else:
            m = re.match(r"^ (\S+)$", line)
            if m and not m.group(1).startswith("*"):
                pending = m.group(1)
                continue
            m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if not (m and pending):
                pending = None
                continue
            name, size, source = pending, int(m.group(1), 16), m.group(2)
        pending = None
        if output not in ships or size == 0 or name == "*fill*":
            continue
        key = f"{name}\t{source}"
        part = next((p for p, pattern in PARTS if re.search(pattern, key)), None)
        if part:
            totals[part] += size
        else:
            unplaced[source] += size
    return totals, unplaced


mapfile = os.path.join(build, "vontrel-setup.map")
if not os.path.exists(mapfile):
    sys.exit(f"\n{mapfile} is missing: a build older than the linker's map")
ships = shipped_sections(exe)
totals, unplaced = parts_from_map(mapfile, ships)
for source, n in unplaced.items():
    totals["other"] += n
page_json = os.path.join(build, "page", "table", "page_files.json")
with open(page_json) as f:
    page = json.load(f)["files"]
fonts = sum(p["brotli"] for p in page if p["key"].endswith(".woff2"))

print("\nparts of the file (from the linker's map)")
for part, n in totals.most_common():
    print(f"  {part:<36}{n:>12,}")
    if part == "page files":
        print(f"    {'fonts':<34}{fonts:>12,}")
        print(f"    {'the rest (script, styles, page)':<34}{sum(p['brotli'] for p in page) - fonts:>12,}")
placed = sum(totals.values())
print(f"  {'headers and section alignment':<36}{size - placed:>12,}")
if unplaced:
    print("\n  other, by input: " + ", ".join(f"{s} {n:,}" for s, n in unplaced.most_common(6)))
