#!/usr/bin/env python3
"""Checks the manifest each Windows program carries as its resource.

Usage: check_manifest.py PROGRAM.exe...

Each program must carry exactly one manifest, and it must declare that the
program runs as invoked (requestedExecutionLevel asInvoker, no uiAccess):
without it Windows virtualizes a 32-bit program's refused writes (a folder
under Program Files) into the VirtualStore, and a restore that went nowhere
looks done. Prints one line per problem and exits 1 if there was any.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24


def manifests(data):
    """The RT_MANIFEST resources of the PE image `data`, as bytes."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if not resource_rva:
        return []
    table = optional + optional_size
    spans = []
    for i in range(sections):
        _, virtual_size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        spans.append((rva, max(virtual_size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} is in no section")

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield ident, target

    found = []
    for ident, target in entries(0):
        if ident != RT_MANIFEST or not target & 0x80000000:
            continue
        for _, by_language in entries(target & 0x7FFFFFFF):
            for _, leaf in entries(by_language & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found.append(data[offset(rva):offset(rva) + size])
    return found


def problems(path):
    with open(path, "rb") as f:
        found = manifests(f.read())
    if len(found) != 1:
        return [f"{path}: {len(found)} manifests, not one"]
    root = ET.fromstring(found[0])
    # Windows reads it only at this place.
    levels = [root]
    for step in ("trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"):
        levels = [child for e in levels for child in e if child.tag.rsplit("}", 1)[-1] == step]
    if len(levels) != 1:
        return [f"{path}: the manifest declares no requestedExecutionLevel"]
    level = levels[0].attrib
    if level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        return [f"{path}: requestedExecutionLevel is {level}, not asInvoker without uiAccess"]
    return []


def main(paths):
    found = [p for path in paths for p in problems(path)]
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
