#!/usr/bin/python3
"""Writes image test fixtures and what Pillow decodes them to.

usage: image_fixtures.py CASE OUTDIR
Writes OUTDIR/CASE.img (the file) and OUTDIR/CASE.rgba (uint32 width, uint32 height, little-endian,
then Pillow's convert('RGBA') bytes). For a JPEG also OUTDIR/CASE.fast.rgba, the same from libjpeg's
djpeg with the fast integer transform and plain (replicating) chroma upsampling, the decoder's own
choices, so that its pixels can be held to a few levels instead of a signal-to-noise ratio. PNG and BMP files are written here byte by byte from the formats
so that every colour type, depth, filter and header variant appears; the others come from Pillow,
ImageMagick or netpbm.
"""
import io
import math
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

W, H = 37, 29  # odd sizes: partial bytes, partial MCUs, uneven Adam7 passes


def sample_rows(width, height, channels, maxval, seed=1):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            for c in range(channels):
                row.append((x * (3 + c) + y * (5 + 2 * c) + seed * (c + 1) + (x * y) % 7) % (maxval + 1))
        rows.append(row)
    return rows


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    out, acc, nbits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        nbits += depth
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def filter_row(kind, row, prior, bpp):
    out = bytearray([kind])
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i] if prior else 0
        c = prior[i - bpp] if prior and i >= bpp else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out.append((v - p) & 255)
    return bytes(out)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def make_png(color_type, depth, width=W, height=H, interlace=0, plte=None, trns=None, idat_pieces=3):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    maxval = (1 << depth) - 1
    if color_type == 3 and plte is not None:
        maxval = min(maxval, len(plte) // 3 - 1)
    rows = sample_rows(width, height, channels, maxval)
    bpp = max(1, channels * depth // 8)
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    count = 0
    for x0, y0, dx, dy in passes:
        prior = None
        for y in range(y0, height, dy):
            samples = []
            for x in range(x0, width, dx):
                samples += rows[y][x * channels:(x + 1) * channels]
            if not samples:
                continue
            packed = pack_row(samples, depth)
            raw += filter_row(count % 5, packed, prior, bpp)
            prior = packed
            count += 1
    data = zlib.compress(bytes(raw), 9)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))
    out += png_chunk(b"tEXt", b"Comment\x00unknown chunks are passed over")
    if plte is not None:
        out += png_chunk(b"PLTE", bytes(plte))
    if trns is not None:
        out += png_chunk(b"tRNS", bytes(trns))
    step = max(1, len(data) // idat_pieces + 1)
    for i in range(0, len(data), step):
        out += png_chunk(b"IDAT", data[i:i + step])
    out += png_chunk(b"IEND", b"")
    return out


def palette(n):
    return [v for i in range(n) for v in ((i * 37) % 256, (i * 91 + 17) % 256, (255 - i * 13) % 256)]


def bmp(bits, rows, width, height, table=b"", compression=0, masks=b"", topdown=False, header=40):
    stride = (width * bits + 31) // 32 * 4
    pixels = b"".join(r + b"\0" * (stride - len(r)) for r in (rows if topdown else rows[::-1]))
    offset = 14 + header + len(masks) + len(table)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if topdown else height, 1, bits, compression,
                           len(pixels), 2835, 2835, len(table) // 4, 0)
        info += b"\0" * (header - 40)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + masks + table + pixels


def bmp_case(kind):
    width, height = W, H
    if kind in ("1", "4", "8"):
        bits = int(kind)
        n = 1 << bits
        table = b"".join(bytes(((i * 53) % 256, (i * 17 + 3) % 256, (200 - i) % 256, 0)) for i in range(n))
        rows = [pack_row(r, bits) for r in sample_rows(width, height, 1, n - 1)]
        return bmp(bits, rows, width, height, table)
    if kind == "8core":
        table = b"".join(bytes(((i * 53) % 256, (i * 17 + 3) % 256, (200 - i) % 256)) for i in range(256))
        rows = [pack_row(r, 8) for r in sample_rows(width, height, 1, 255)]
        return bmp(8, rows, width, height, table, header=12)
    if kind in ("24", "24topdown"):
        rows = [bytes(r) for r in sample_rows(width, height, 3, 255)]
        return bmp(24, rows, width, height, topdown=kind.endswith("topdown"))
    if kind == "32":
        rows = [bytes(r) for r in sample_rows(width, height, 4, 255)]
        return bmp(32, rows, width, height)
    if kind == "555":
        rows = [b"".join(struct.pack("<H", v) for v in r) for r in sample_rows(width, height, 1, 0x7FFF)]
        return bmp(16, rows, width, height)
    if kind == "565":
        rows = [b"".join(struct.pack("<H", v) for v in r) for r in sample_rows(width, height, 1, 0xFFFF)]
        return bmp(16, rows, width, height, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    if kind in BMP_FIELDS:
        bits, masks, topdown = BMP_FIELDS[kind]
        code = "<H" if bits == 16 else "<I"
        top = (1 << bits) - 1
        # Values spread over every bit of the pixel; the first row starts with all bits set, none, and
        # each mask alone.
        values = [[((x + 1) * 2654435761 ^ (y + 7) * 2246822519) % (top + 1) for x in range(width)]
                  for y in range(height)]
        values[0][:5] = [top, 0] + list(masks)
        rows = [b"".join(struct.pack(code, v) for v in r) for r in values]
        return bmp(bits, rows, width, height, compression=3, masks=struct.pack("<III", *masks), topdown=topdown)
    raise SystemExit("unknown bmp case " + kind)


# Bit-field BMPs whose masks lie off the usual places: red, green and blue in every order, channels
# narrower and wider than 8 bits, the 32-bit pixel's top byte in use and bits that no mask takes.
# Pillow refuses these layouts; ImageMagick decodes them (see main).
BMP_FIELDS = {
    "fields16": (16, (0x003F, 0x07C0, 0xF800), False),   # 6-5-5 with blue on top
    "fields16x444": (16, (0x0F00, 0x00F0, 0x000F), True),  # top nibble unused, rows top-down
    "fields32wide": (32, (0x3FF00000, 0x000FFC00, 0x000003FF), False),  # 10 bits each, 2 bits unused
    "fields32top": (32, (0x0000FF00, 0x00FF0000, 0xFF000000), False),  # blue in the top byte
    "fields32narrow": (32, (0xE0000000, 0x0001F800, 0x00000030), False),  # 3, 6 and 2 bits
}


def gradient(width, height, mode="RGB"):
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = (int(127 + 120 * math.sin(x / 19.0 + y / 31.0)), (x * 255) // max(1, width - 1),
                        int(127 + 100 * math.cos(y / 17.0)))
    return im.convert(mode)


def busy(width, height):
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = ((x * 7 + y * 3) % 256, (x * y) % 256, (x * 13 + 50) % 256)
    return im


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout


def save(im, fmt, **options):
    buf = io.BytesIO()
    im.save(buf, fmt, **options)
    return buf.getvalue()


def ppm(im):
    return save(im.convert("RGB"), "PPM")


def tga_rle(pixels, size):
    """TGA run-length packets over a list of pixel byte strings: runs of 3 or more equal pixels become
    run packets, the rest raw packets, neither longer than 128 pixels nor crossing a row."""
    out, i = bytearray(), 0
    while i < len(pixels):
        row_end = (i // W + 1) * W
        j = i
        while j < row_end and j - i < 128 and pixels[j] == pixels[i]:
            j += 1
        if j - i >= 3:
            out += bytes([0x80 | (j - i - 1)]) + pixels[i]
            i = j
            continue
        j = i + 1
        while j < row_end and j - i < 128 and not (j + 2 < row_end and pixels[j] == pixels[j + 1] == pixels[j + 2]):
            j += 1
        out += bytes([j - i - 1]) + b"".join(pixels[i:j])
        i = j
    assert size
    return bytes(out)


def make_tga16(variant):
    """16-bit TGA written byte by byte (Pillow writes none): 5 bits per channel with the attribute bit
    set on every other run of three pixels; "16" bottom-up, "16top" top-down, "16rle" run-length coded, "16map" 8-bit
    indices into a colour map of 16-bit entries."""
    def value(x, y):
        v = ((x // 3) * 2113 + y * 1057 + (x * y) % 5) & 0x7FFF
        return v | (0x8000 if (x // 3 + y) % 2 else 0)

    top = variant.endswith("top")
    rows = range(H) if top else range(H - 1, -1, -1)
    descriptor = 0x20 if top else 0
    if variant in ("16map", "16mapfirst"):
        # "16mapfirst": the map's first entry is index 7, so index i selects entry i - 7.
        first = 7 if variant == "16mapfirst" else 0
        entries = [struct.pack("<H", ((i * 1234) & 0x7FFF) | (0x8000 if i % 3 else 0)) for i in range(40)]
        header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, first, len(entries), 16, 0, 0, W, H, 8, descriptor)
        body = bytes(first + ((x // 2) * 3 + y) % 40 for y in rows for x in range(W))
        return header + b"".join(entries) + body
    pixels = [struct.pack("<H", value(x, y)) for y in rows for x in range(W)]
    kind = 10 if variant == "16rle" else 2
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, W, H, 16, descriptor)
    return header + (tga_rle(pixels, 2) if kind == 10 else b"".join(pixels))


def gif_image_start(data):
    """The offset of the first image descriptor (0x2C) of a GIF, past the colour table and extensions."""
    at = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    while data[at] == 0x21:
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    assert data[at] == 0x2C
    return at


def local_table(data):
    """The same GIF with its global colour table moved into the first frame as a local one."""
    entries = 2 << (data[10] & 7)
    table = data[13:13 + 3 * entries]
    head = bytearray(data[:13])
    head[10] &= 0x70
    rest = data[13 + 3 * entries:]
    at = gif_image_start(bytes(head) + rest) - 13
    frame = bytearray(rest[at:at + 10])
    frame[9] |= 0x80 | (data[10] & 7)
    return bytes(head) + rest[:at] + bytes(frame) + table + rest[at + 10:]


def with_window(data, left, top):
    """A PCX with its window moved to (left, top): the size is the window's, not its corner's."""
    head = bytearray(data)
    for at, shift in ((4, left), (6, top), (8, left), (10, top)):
        struct.pack_into("<H", head, at, struct.unpack_from("<H", head, at)[0] + shift)
    return bytes(head)


def make(case):
    kind, _, variant = case.partition("_")
    if kind == "tga" and variant.endswith("rtl"):
        # The same pixels with the descriptor's right-to-left bit set: each stored row is mirrored.
        data = make("tga_" + variant[:-3])
        return data[:17] + bytes([data[17] | 0x10]) + data[18:]
    if kind == "pcx" and variant.endswith("window"):
        return with_window(make("pcx_" + variant[:-6]), 11, 5)
    if kind == "png":
        spec = {
            "grey1": dict(color_type=0, depth=1), "grey2": dict(color_type=0, depth=2),
            "grey4": dict(color_type=0, depth=4), "grey8": dict(color_type=0, depth=8),
            "grey8trns": dict(color_type=0, depth=8, trns=[0, 40]),
            "rgb8": dict(color_type=2, depth=8), "rgb8trns": dict(color_type=2, depth=8, trns=[0, 18, 0, 24, 0, 30]),
            "pal1": dict(color_type=3, depth=1, plte=palette(2)), "pal2": dict(color_type=3, depth=2, plte=palette(4)),
            "pal4": dict(color_type=3, depth=4, plte=palette(13)), "pal8": dict(color_type=3, depth=8, plte=palette(256)),
            "pal8trns": dict(color_type=3, depth=8, plte=palette(200), trns=[(i * 29) % 256 for i in range(150)]),
            "greyalpha8": dict(color_type=4, depth=8), "rgba8": dict(color_type=6, depth=8),
            "rgba8adam7": dict(color_type=6, depth=8, interlace=1),
            "pal4adam7": dict(color_type=3, depth=4, plte=palette(16), interlace=1),
            "grey1adam7": dict(color_type=0, depth=1, interlace=1),
            "rgb8adam7trns": dict(color_type=2, depth=8, interlace=1, trns=[0, 18, 0, 24, 0, 30]),
            "tiny3x2adam7": dict(color_type=6, depth=8, width=3, height=2, interlace=1),
            # Taller than wide: a row count taken from the width stops early.
            "rgb8tall": dict(color_type=2, depth=8, width=13, height=23),
            "pal2adam7tall": dict(color_type=3, depth=2, plte=palette(4), width=13, height=23, interlace=1),
            "greyalpha8adam7tall": dict(color_type=4, depth=8, width=11, height=19, interlace=1),
            "grey8trnsadam7": dict(color_type=0, depth=8, trns=[0, 40], interlace=1),
            # More inflated bytes than the inflate window holds: the stream wraps around it.
            "rgba8big": dict(color_type=6, depth=8, width=163, height=109),
            "clip": dict(color_type=6, depth=8, width=100, height=70),
            "clipadam7": dict(color_type=6, depth=8, width=100, height=70, interlace=1),
        }[variant]
        return make_png(**spec)
    if kind == "bmp":
        return bmp_case(variant)
    if kind == "gif":
        base = busy(W, H).quantize(64)
        if variant == "plain":
            return save(base, "GIF", interlace=False)
        if variant == "interlaced":
            return save(base, "GIF", interlace=True)
        if variant == "transparent":
            return save(base, "GIF", transparency=5, interlace=False)
        if variant == "offset":
            # A 20 x 15 first frame at (9, 6) of a 37 x 29 screen.
            frame = save(busy(20, 15).quantize(32), "GIF")
            return run(["convert-im6.q16", "gif:-", "-repage", "%dx%d+9+6" % (W, H), "gif:-"], frame)
        if variant == "clip":
            return save(busy(100, 70).quantize(200), "GIF", interlace=True)
        if variant == "extensions":
            # A graphic control extension whose transparency flag is clear (another flag set) naming
            # index 5, then a comment whose bytes would read as a transparent index 5 too: neither
            # makes a pixel transparent.
            data = save(base, "GIF", interlace=False)
            at = gif_image_start(data)
            ext = bytes([0x21, 0xF9, 4, 0x02, 0, 0, 5, 0]) + bytes([0x21, 0xFE, 5, 0x01, 0x20, 0x20, 5, 0x20, 0])
            return data[:at] + ext + data[at:]
        if variant == "twocontrols":
            # Two graphic control extensions before the frame, both with the transparency flag: the
            # second one's index (9) is the transparent one, not the first's (5).
            data = save(base, "GIF", interlace=False)
            at = gif_image_start(data)
            ext = bytes([0x21, 0xF9, 4, 0x01, 0, 0, 5, 0]) + bytes([0x21, 0xF9, 4, 0x01, 0, 0, 9, 0])
            return data[:at] + ext + data[at:]
        if variant == "localtall":
            # Four colours in 2-bit codes, interlaced, transparent, the colour table moved from the
            # screen to the frame, taller than wide.
            four = Image.new("P", (17, 23))
            four.putpalette([200, 10, 30, 20, 180, 40, 60, 70, 220, 250, 240, 90])
            four.putdata([(x * 3 + y * 5 + (x * y) % 3) % 4 for y in range(23) for x in range(17)])
            # ImageMagick writes the smallest code size, which Pillow does not.
            return local_table(run(["convert-im6.q16", "gif:-", "-interlace", "GIF", "gif:-"],
                                   save(four, "GIF", transparency=2)))
        if variant == "overlong":
            # A 20 x 15 frame at (9, 6) whose data holds 17 rows: the two extra rows are not shown.
            data = bytearray(save(busy(20, 17).quantize(32), "GIF", interlace=False))
            at = gif_image_start(data)
            struct.pack_into("<HH", data, 6, W, H)
            struct.pack_into("<HHHH", data, at + 1, 9, 6, 20, 15)
            return bytes(data)
    if kind == "pcx":
        if variant == "1plane":
            return save(busy(W, H).quantize(256), "PCX")
        if variant == "3plane":
            return save(busy(W, H), "PCX")
        if variant == "1planetall":  # odd width: each line padded by a byte
            return save(busy(13, 23).quantize(256), "PCX")
        if variant == "3planetall":
            return save(busy(13, 23), "PCX")
        if variant == "netpbm8":
            return run(["ppmtopcx", "-8bit"], ppm(busy(W, H).quantize(200)))
        if variant == "netpbm24":
            return run(["ppmtopcx", "-24bit"], ppm(busy(W, H)))
        if variant == "clip":
            return save(busy(100, 70), "PCX")
    if kind == "tga" and variant.startswith("16"):
        return make_tga16(variant)
    if kind == "tga":
        im = busy(W, H)
        top = variant.endswith("top")
        name = variant[:-3] if top else variant
        # An image ID of odd length ahead of the colour map and the pixels; "id10" one of 10 bytes, so
        # that the file starts with the byte a PCX starts with.
        if name.endswith("id10"):
            name = name[:-4]
        options = {"orientation": 1 if top else -1,
                   "id_section": b"Ostravel10" if variant.endswith("id10") else b"Ostravel 37x29"}
        if name in ("type1", "type9"):
            src = im.quantize(100)
        elif name in ("type2", "type10"):
            src = im
        elif name in ("type2rgba", "type10rgba"):
            src = im.convert("RGBA")
            src.putalpha(Image.linear_gradient("L").resize((W, H)))
        else:
            src = im.convert("L")
        if name in ("type9", "type10", "type10rgba", "type11"):
            options["compression"] = "tga_rle"
        if name == "netpbm":
            return run(["pamtotga", "-rgb", "-norle"], ppm(im))
        if name == "netpbmrle":
            return run(["pamtotga", "-cmap"], ppm(im.quantize(60)))
        if name == "clip":
            return save(busy(100, 70), "TGA")
        return save(src, "TGA", **options)
    if kind == "jpeg":
        im = gradient(96, 80)
        if variant == "444":
            return save(im, "JPEG", quality=92, subsampling=0)
        if variant == "422":
            return save(im, "JPEG", quality=92, subsampling=1)
        if variant == "420":
            return save(im, "JPEG", quality=92, subsampling=2)
        if variant == "420odd":
            return save(gradient(77, 53), "JPEG", quality=92, subsampling=2)
        if variant == "420tall":  # taller than wide, so that its width cannot stand in for its height
            return save(gradient(63, 101), "JPEG", quality=92, subsampling=2)
        if variant == "grey":
            return save(gradient(77, 53, "L"), "JPEG", quality=92)
        if variant == "progressive":
            return save(im, "JPEG", quality=92, subsampling=2, progressive=True)
        if variant == "progressive444":
            return save(gradient(77, 53), "JPEG", quality=95, subsampling=0, progressive=True)
        if variant == "progressivegrey":
            return save(gradient(77, 53, "L"), "JPEG", quality=92, progressive=True)
        # Restart markers: jpegtran re-codes Pillow's file losslessly with a restart interval counted in
        # MCUs ("B"), so each file has many markers and their numbers wrap from 7 back to 0 (pnmtojpeg's
        # --restart writes none at all).
        if variant == "restart":  # 4:2:0, every 3 MCUs: 9 markers
            return run(["jpegtran", "-restart", "3B"], save(im, "JPEG", quality=92, subsampling=2))
        if variant == "restart444":  # 4:4:4 at an odd size, every MCU: 69 markers
            return run(["jpegtran", "-restart", "1B"],
                       save(gradient(77, 53), "JPEG", quality=92, subsampling=0))
        if variant == "restartgrey":  # one component: the interval counts single blocks, 13 markers
            return run(["jpegtran", "-restart", "5B"], save(gradient(77, 53, "L"), "JPEG", quality=92))
        if variant == "restartprogressive":  # ten scans, interleaved and not, every 2 MCUs
            return run(["jpegtran", "-progressive", "-restart", "2B"],
                       save(gradient(77, 53), "JPEG", quality=92, subsampling=2))
        if variant in ("flat", "flatprogressive"):
            # Flat rectangles over the gradient: blocks with no AC coefficient at all (full-size chroma,
            # which Pillow does not smooth across the rectangles' edges).
            flat = gradient(83, 61)
            for box, colour in (((0, 0, 40, 32), (200, 60, 30)), ((48, 16, 83, 48), (20, 90, 210))):
                flat.paste(colour, box)
            return save(flat, "JPEG", quality=92, subsampling=0, progressive=variant == "flatprogressive")
        if variant in ("mixed", "mixedwide", "mixedprogressive"):
            # Every plane sampled its own way (luma 2 x 2, blue 1 x 2, red 2 x 1; or luma 1 x 2, blue
            # 2 x 1, red 1 x 1), so that neither chroma plane's factors can stand in for the other's.
            sample = "1x2,2x1,1x1" if variant == "mixedwide" else "2x2,1x2,2x1"
            data = run(["cjpeg", "-quality", "92", "-sample", sample], ppm(gradient(77, 53)))
            return run(["jpegtran", "-progressive"], data) if variant == "mixedprogressive" else data
        if variant == "clip":
            return save(gradient(100, 70), "JPEG", quality=92, subsampling=2)
        if variant == "clipprogressive":
            return save(gradient(100, 70), "JPEG", quality=92, subsampling=2, progressive=True)
    raise SystemExit("unknown case " + case)


def main():
    case, outdir = sys.argv[1], sys.argv[2]
    data = make(case)
    with open(os.path.join(outdir, case + ".img"), "wb") as f:
        f.write(data)
    if case.startswith("bmp_fields"):
        # ImageMagick at 16 bits a channel; the high byte of each is kept. It widens a channel by
        # shifting or by repeating its bits depending on the width, so the test compares only the bits
        # the file holds.
        out = run(["convert-im6.q16", "bmp:-", "-depth", "16", "rgba:-"], data)
        im = Image.frombytes("RGBA", (W, H), bytes(out[1::2]))
        write_rgba(os.path.join(outdir, case + ".rgba"), im)
        return
    # Read as the format it was written in: a TGA whose ID is 10 bytes long starts as a PCX does.
    im = Image.open(io.BytesIO(data), formats=["TGA"] if case.startswith("tga") else None)
    im.load()
    write_rgba(os.path.join(outdir, case + ".rgba"), im)
    if case.startswith("jpeg"):
        fast = run(["djpeg", "-dct", "fast", "-nosmooth"], data)
        write_rgba(os.path.join(outdir, case + ".fast.rgba"), Image.open(io.BytesIO(fast)))


def write_rgba(path, im):
    rgba = im.convert("RGBA")
    with open(path, "wb") as f:
        f.write(struct.pack("<II", rgba.width, rgba.height) + rgba.tobytes())


if __name__ == "__main__":
    main()
