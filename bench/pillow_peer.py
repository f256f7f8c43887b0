# Pillow with numpy as a peer of imread and imwrite: prints the median
# seconds of RUNS calls (after one more that is not counted), or "nan" when
# Pillow cannot do it.
#
#   pillow_peer.py read FILE RUNS          np.asarray (Image.open (FILE))
#   pillow_peer.py write FILE RUNS OUT     Image.open (FILE), decoded once,
#                                          saved to OUT in FILE's format and
#                                          put on disk (fsync), as imwrite
#                                          and the floor put what they write
import os
import statistics
import sys
import time

import numpy as np
from PIL import Image


def median_seconds(call, runs):
    call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    mode, path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        if mode == "read":
            seconds = median_seconds(lambda: np.asarray(Image.open(path)), runs)
        else:
            image = Image.open(path)
            image.load()
            out, kind = sys.argv[4], image.format

            def save():
                with open(out, "wb") as stream:
                    image.save(stream, kind)
                    stream.flush()
                    os.fsync(stream.fileno())

            seconds = median_seconds(save, runs)
    except Exception:  # a file Pillow does not read or write
        seconds = float("nan")
    print(seconds)


main()
