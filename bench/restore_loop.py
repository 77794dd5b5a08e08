#!/usr/bin/env python3
"""The plainest restore a script makes of a list of patch files: each input
inflated whole and written beside it, nothing flushed.

Usage: restore_loop.py LIST, where each line of LIST is an input and its
output, separated by a tab.
"""
import sys
import zlib


def main():
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            source, target = line.rstrip("\n").split("\t")
            with open(source, "rb") as f:
                data = zlib.decompress(f.read(), -15)
            with open(target, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
