#!/usr/bin/env python3
"""What the Windows setup executable is made of.

Prints the size of vontrel-setup.exe, of the compressed product it carries
and the setting that made it (the build's VONTREL_COMPRESSION, from
payload/compression.json), and the difference (the program's own overhead,
which every download pays);
then the largest contributors by section and, from the linked image's symbol
table (vontrel-setup.map.exe when the build keeps one beside the stripped
program, else the program itself), by symbol group.

    python3 tests/bench/size_report.py [build/windows]
"""
import collections, json, os, re, subprocess, sys

build = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
exe = os.path.join(build, "vontrel-setup.exe")
symbols_from = os.path.join(build, "vontrel-setup.map.exe")
if not os.path.exists(symbols_from):
    symbols_from = exe
product = os.path.getsize(os.path.join(build, "payload", "product.br"))
size = os.path.getsize(exe)

print(f"vontrel-setup.exe      {size:>12,} bytes")
print(f"compressed product     {product:>12,} bytes")
setting = os.path.join(build, "payload", "compression.json")
if os.path.exists(setting):
    with open(setting) as f:
        made = json.load(f)
    print(f"  compression          {made['compression']} (quality {made['quality']}, window {made['lgwin']}),"
          f" {made['stream'] / made['product']:.3f} of {made['product']:,} bytes")
else:
    print("  compression          not recorded (a build older than payload/compression.json)")
print(f"overhead               {size - product:>12,} bytes")

print("\nsections (in the shipped file)")
headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], capture_output=True, text=True, check=True).stdout
for line in headers.splitlines():
    m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
    if m:
        print(f"  {m.group(1):<18}{int(m.group(2), 16):>12,}")

groups = [
    ("compressed product", r"^vontrel_payload"),
    ("page files", r"^vontrel_page_file"),
    ("Brotli decoder", r"^(Brotli|kBrotli|_kBrotli|kContext|kCmdLut|kBitMask|kReverseBits|kRingBuffer|SafeDecode|DecodeCommand|ProcessCommands|SafeProcessCommands)"),
    ("locale and streams", r"^std::(__cxx11::)?(locale|.*facet|ctype|num_get|num_put|numpunct|time_get|time_put|money_get|money_put|moneypunct|messages|collate|codecvt|basic_ios|basic_[io]?stream|basic_[io]?stringstream|basic_stringbuf|basic_streambuf|basic_filebuf|basic_[io]fstream|ios_base|__timepunct|__moneypunct|__numpunct|__codecvt|__use_cache)"),
    ("other standard library", r"^(std::|__gnu_cxx::|__cxxabiv1::|operator new|operator delete|__cxa|_Unwind|__gxx)"),
    ("JSON", r"^nlohmann::"),
    ("WebView2 shell", r"^vontrel::shell::(wv2|\(anonymous namespace\)::WebView2Shell)"),
    ("program", r"^vontrel::"),
]
totals = collections.Counter()
biggest = []
listing = subprocess.run(["x86_64-w64-mingw32-nm", "--size-sort", "-S", "-C", "--defined-only", symbols_from],
                         capture_output=True, text=True, check=True).stdout
for line in listing.splitlines():
    parts = line.split(" ", 3)
    if len(parts) < 4 or parts[2].lower() not in "tdrb":
        continue
    sym_size, name = int(parts[1], 16), parts[3]
    group = next((g for g, pattern in groups if re.search(pattern, name)), "other")
    totals[group] += sym_size
    biggest.append((sym_size, name))

print(f"\nsymbol groups (by symbol size, from {os.path.basename(symbols_from)})")
for group, total in totals.most_common():
    print(f"  {group:<24}{total:>12,}")
print("\nlargest symbols outside the product and the page")
for sym_size, name in sorted(biggest, reverse=True)[:25]:
    if name.startswith(("vontrel_payload", "vontrel_page_file")):
        continue
    print(f"  {sym_size:>9,}  {name[:110]}")
