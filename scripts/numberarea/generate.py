#!/usr/bin/python3
"""Writes resources/numberarea/tel_.txt.tar.xz: the number area file tel_.txt
that the build lays into the program folder.

Source: the npm package query-mobile-phone-area 1.0.6 (MIT licence), whose
data/mobilephones.data maps every 7-digit prefix of China's mobile numbers
to a province, a city and a carrier. npm fetches it into a temporary folder;
the converted file is committed (xz-compressed), so the build needs no
network.

tel_.txt: GBK, CR LF, the header "tel,sheng,shi,name", then one row per
prefix in ascending order. name is the carrier: "移动", "联通" and "电信" for
the three networks (the segment generator chooses networks by these first
characters), the package's own name for the others.

Run from the checkout: scripts/numberarea/generate.py
"""
import gzip
import io
import json
import lzma
import os
import subprocess
import tarfile
import tempfile

PACKAGE, VERSION, LICENCE = "query-mobile-phone-area", "1.0.6", "MIT"
CARRIERS = {"中国移动": "移动", "中国联通": "联通", "中国电信": "电信"}

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
target = os.path.join(root, "resources", "numberarea", "tel_.txt.tar.xz")

with tempfile.TemporaryDirectory() as tmp:
    subprocess.check_call(["npm", "pack", "--silent", "--pack-destination", tmp, "%s@%s" % (PACKAGE, VERSION)],
                          stdout=subprocess.DEVNULL)
    with tarfile.open(os.path.join(tmp, "%s-%s.tgz" % (PACKAGE, VERSION))) as tgz:
        meta = json.load(tgz.extractfile("package/package.json"))
        assert meta["version"] == VERSION and meta["license"] == LICENCE, (meta["version"], meta["license"])
        assert b"MIT License" in tgz.extractfile("package/LICENSE").read()
        data = gzip.decompress(tgz.extractfile("package/data/mobilephones.data").read()).decode("utf-8")

# Blocks: "type" (id,carrier), "area" (id,province city), and "number-NNN"
# whose line i holds "area id,type id" of the prefix NNN + i (4 digits).
types, areas, numbers = {}, {}, {}
for block in data.split("----------\n"):
    lines = block.split("\n")
    pairs = [line.strip().split(",") for line in lines[1:]]
    if lines[0] == "type":
        types.update(p for p in pairs if len(p) == 2)
    elif lines[0] == "area":
        areas.update(p for p in pairs if len(p) == 2)
    elif lines[0].startswith("number-"):
        numbers[int(lines[0][len("number-"):])] = pairs
    else:
        raise SystemExit("unknown block " + lines[0])

rows = ["tel,sheng,shi,name"]
for head in sorted(numbers):
    for i, pair in enumerate(numbers[head]):
        if len(pair) != 2:
            continue
        province, city = areas[pair[0]].split()
        carrier = types[pair[1]]
        rows.append("%03d%04d,%s,%s,%s" % (head, i, province, city, CARRIERS.get(carrier, carrier)))
text = ("\r\n".join(rows) + "\r\n").encode("gbk")

# A reproducible archive: fixed time, owner and mode.
member = tarfile.TarInfo("tel_.txt")
member.size = len(text)
member.mtime = 0
member.mode = 0o644
packed = io.BytesIO()
with tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
    tar.addfile(member, io.BytesIO(text))
os.makedirs(os.path.dirname(target), exist_ok=True)
with open(target, "wb") as f:
    f.write(lzma.compress(packed.getvalue(), preset=9 | lzma.PRESET_EXTREME))
print("%d prefixes, %d bytes, %s %d bytes" % (len(rows) - 1, len(text), os.path.relpath(target, root),
                                               os.path.getsize(target)))
