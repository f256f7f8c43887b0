"""Decodes every g/ and q/ file of the BMP suite with Pillow into raw 8-bit
RGBA (NAME.rgba) and its width and height (NAME.size), NAME being the
file's path with "/" as "_".  Files that Pillow refuses are left out.

Usage: pillow_rgba.py SUITE_DIR OUT_DIR"""

import os
import sys

from PIL import Image

suite, out = sys.argv[1], sys.argv[2]
for folder in ("g", "q"):
    for name in sorted(os.listdir(os.path.join(suite, folder))):
        try:
            with Image.open(os.path.join(suite, folder, name)) as image:
                rgba = image.convert("RGBA")
        except Exception:  # any refusal: this oracle has no opinion
            continue
        base = os.path.join(out, folder + "_" + name)
        with open(base + ".rgba", "wb") as f:
            f.write(rgba.tobytes())
        with open(base + ".size", "w") as f:
            f.write("%d %d\n" % rgba.size)
