#!/usr/bin/env python3
"""big_patch.py SIZE PATH: writes PATH, a raw deflate stream of SIZE bytes of
text-like data, without holding it: 1 MiB blocks, each turned by a different
amount so that no two are alike, deflated as they are made. Prints the plain
bytes' sha256, to compare with a restore's output."""
import hashlib
import random
import sys
import zlib

size, path = int(sys.argv[1]), sys.argv[2]
rnd = random.Random(4)
words = [b"patch ", b"sound ", b"data ", "ぺぬ ".encode(), b"file\n", b"0123 ", b"restore ", b"window "]
block = b"".join(rnd.choice(words) for _ in range(200000))[: 1 << 20]
deflate = zlib.compressobj(1, zlib.DEFLATED, -15)
digest = hashlib.sha256()
with open(path, "wb") as out:
    done, i = 0, 0
    while done < size:
        turn = (i * 40503) % len(block)
        chunk = (block[turn:] + block[:turn])[: size - done]
        digest.update(chunk)
        out.write(deflate.compress(chunk))
        done += len(chunk)
        i += 1
    out.write(deflate.flush())
print(digest.hexdigest())
