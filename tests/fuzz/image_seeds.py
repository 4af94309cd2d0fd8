#!/usr/bin/python3
"""Writes the image fuzzers' seed corpora from the image test fixtures.

usage: image_seeds.py OUTDIR
Writes OUTDIR/image_<format>_fuzz/<case>.img for every fixture case of each format. A case whose tool is
missing is left out with a note; the script fails only when a format gets no seed at all.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "image"))
import image_fixtures  # noqa: E402

CASES = {
    "png": ["grey1", "grey8trns", "rgb8", "rgb8trns", "pal1", "pal8trns", "greyalpha8", "rgba8", "rgba8adam7",
            "pal4adam7", "grey1adam7", "tiny3x2adam7"],
    "bmp": ["1", "4", "8", "8core", "24", "24topdown", "32", "555", "565"],
    "gif": ["plain", "interlaced", "transparent", "offset"],
    "pcx": ["1plane", "3plane", "netpbm8", "netpbm24"],
    "tga": ["type1", "type2top", "type2rgba", "type3", "type9", "type10top", "type10rgba", "type11", "netpbm",
            "netpbmrle"],
    "jpeg": ["444", "422", "420odd", "grey", "progressive", "progressive444", "progressivegrey", "restart",
             "restartprogressive"],
}


def main():
    out = sys.argv[1]
    status = 0
    for kind, variants in CASES.items():
        folder = os.path.join(out, "image_%s_fuzz" % kind)
        os.makedirs(folder, exist_ok=True)
        written = 0
        for variant in variants:
            case = kind + "_" + variant
            try:
                data = image_fixtures.make(case)
            except (Exception, SystemExit) as error:  # a missing converter leaves that case out
                print("image_seeds: %s left out: %s" % (case, error), file=sys.stderr)
                continue
            with open(os.path.join(folder, case + ".img"), "wb") as f:
                f.write(data)
            written += 1
        if written == 0:
            status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
