#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora (text, vendor, projection,
tool, lay) into tests/fuzz/corpus/<target>/, next to the generated LAS, .kpz
and LAX seeds that make_seeds writes and the real samples copied from
tests/data. Usage: make_corpus.py TINRISE_BINARY PROJECTION_LINES_FILE
(the binary writes the BIN, QFIT and LAY seeds). Seeds that take a mode byte
start with it (see each target's source)."""
import os, struct, subprocess, sys, tempfile, shutil

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "real")
tool = sys.argv[1]
SEP = b"@@PART@@"

def put(target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data)

def read(path):
    with open(path, "rb") as f:
        return f.read()

# text: mode byte, then the file
lines_xyz = b"".join(b"%.2f %.2f %.2f\n" % (1000 + i * 0.5, 2000 + (i % 7), 100 + (i % 5) * 0.3) for i in range(12))
put("text", "xyz", bytes([0]) + lines_xyz)
put("text", "xyzicrnaupt", bytes([1]) + b"".join(
    b"%d.5 %d.25 %d.125 %d %d %d %d %d %d %d %d.5\n" % (1000 + i, 2000 + i, 100 + i, 300 + i, 2 if i % 3 else 5, 1 + i % 3, 3, -10 + i, i, 7, 1000 + i)
    for i in range(10)))
put("text", "txyzRGBI", bytes([2]) + b"time x y z r g b nir\n" + b"".join(
    b"%d.001 %d %d %d %d %d %d %d\n" % (5000 + i, 10 + i, 20 + i, 30 + i, 100 * i, 65535 - i, 7, 300) for i in range(8)))
put("text", "xyzHJsedhkgol", bytes([3]) + b"".join(
    b"1%d 2%d 3%d %02x%02x%02x %04x skip %d %d %d %d %d %d %d\n" % (i, i, i, i * 20, 255 - i, 7, i * 999, i % 2, (i + 1) % 2, i % 2, 0, 1, i % 2, i % 4)
    for i in range(8)))
put("text", "attributes", bytes([4]) + b"".join(b"%d %d %d %d.5 %d\n" % (i, 2 * i, 3 * i, i * 7, 255 - i) for i in range(8)))
put("text", "csv_xyzE", bytes([5]) + b"".join(b"%d.5,%d.5,%d.5,%d\n" % (i, i, i, i % 4) for i in range(8)))
put("text", "pts", bytes([6]) + read(os.path.join(real, "test.pts")))
ptx = read(os.path.join(real, "no-color.ptx"))
put("text", "ptx_nocolor", bytes([8]) + ptx)
colour_ptx = b"\n".join(l + (b" 10 20 30" if len(l.split()) == 4 else b"") for l in ptx.split(b"\n"))
put("text", "ptx_colour", bytes([7]) + colour_ptx)
put("text", "xyzc_rescaled", bytes([9]) + b"".join(b"%d.123 %d.456 %d.789 %d\n" % (500 + i, 600 + i, 10 + i, 2 + i % 2) for i in range(8)))
put("text", "comments_and_blanks", bytes([0]) + b"# a comment\n\n1 2 3\n  4\t5\t6  \n7,8,9\nnan 1 2\n1e308 1e308 1e308\n-0 -0 -0\n")

# vendor: format byte (0 bin, 1 qi, 2 shp, 3 asc, 4 bil, 5 dtm; +128 rescaled), then the file(s)
work = tempfile.mkdtemp()
shutil.copy(os.path.join(real, "100-points.las"), os.path.join(work, "a.las"))
subprocess.run([tool, "-i", os.path.join(work, "a.las"), "-o", os.path.join(work, "a.bin"), "-quiet"], check=True)
with open(os.path.join(work, "ll.txt"), "w") as f:  # QFIT holds longitude and latitude
    for i in range(30):
        f.write("%.6f %.6f %.3f %d\n" % (-45.1 + (i % 6) * 0.001, 68.2 + (i // 6) * 0.001, 300 + (i % 4) * 0.5, 2 if i % 2 else 1))
subprocess.run([tool, "-i", os.path.join(work, "ll.txt"), "-iparse", "xyzc", "-o", os.path.join(work, "a.qi"), "-quiet"],
               check=True)
put("vendor", "bin", bytes([0]) + read(os.path.join(work, "a.bin")))
put("vendor", "bin_rescaled", bytes([128]) + read(os.path.join(work, "a.bin")))
put("vendor", "qi_written", bytes([1]) + read(os.path.join(work, "a.qi")))
put("vendor", "qi_real_14_word", bytes([1]) + read(os.path.join(real, "14-word.qi"))[: 56 * 40])

def be32(v): return struct.pack(">i", v)
def le32(v): return struct.pack("<i", v)
def f64(v): return struct.pack("<d", v)
def shape(t, pts):
    has_z = t in (11, 18); has_m = t in (11, 18, 21, 28); multi = t in (8, 18, 28)
    out = le32(t)
    if not multi:
        x, y, z = pts[0]
        out += f64(x) + f64(y) + (f64(z) if has_z else b"") + (f64(1000.0) if has_m else b"")
        return out
    out += f64(0) * 4 + le32(len(pts))
    for x, y, z in pts: out += f64(x) + f64(y)
    if has_z: out += f64(-1) + f64(1) + b"".join(f64(z) for _, _, z in pts)
    if has_m: out += f64(0) + f64(0) + b"".join(f64(1000.0 + i) for i in range(len(pts)))
    return out
def shp(t, records):
    body = b""
    for n, content in enumerate(records, 1):
        body += be32(n) + be32(len(content) // 2) + content
    out = be32(9994) + b"\0" * 20 + be32((100 + len(body)) // 2) + le32(1000) + le32(t)
    out += b"".join(f64(v) for v in (10.0, 20.0, 110.0, 220.0, -5.0, 50.0, 0.0, 0.0))
    return out + body
pts = [(10.0 + i, 20.0 + 2 * i, i * 0.5) for i in range(5)]
for t in (1, 11, 21, 8, 18, 28):
    if t in (8, 18, 28):
        records = [shape(t, pts[:3]), shape(t, pts[3:])]
    else:
        records = [shape(t, [p]) for p in pts]
    put("vendor", "shp_type%d" % t, bytes([2 if t != 11 else 130]) + shp(t, records))
put("vendor", "asc", bytes([3]) + b"ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value -9999\n1 2 3\n4 -9999 6\n")
put("vendor", "asc_center", bytes([131]) + b"NCOLS 2\nNROWS 2\nXLLCENTER 0.5\nYLLCENTER 0.5\nCELLSIZE 1\n1.5 2.5\n3.5 4.5\n")
def le16(v): return struct.pack("<H", v & 0xFFFF)
world = b"10\n0\n0\n-10\n1000\n2000\n"
put("vendor", "bil16", bytes([4]) + le16(0) + le16(65535) + le16(7) + le16(0) + SEP +
    b"nrows 2\nncols 2\nnbands 1\nnbits 16\nlayout bil\nbyteorder I\nnodata 0\n" + SEP + world)
put("vendor", "bil_float", bytes([4]) + struct.pack("<3f", 1.5, -9999.0, 2.25) + SEP +
    b"ncols 3\nnrows 1\nnbits 32\npixeltype FLOAT\nnbands 1\nulxmap 5\nulymap 6\nxdim 1\nydim 1\n")
put("vendor", "bil_bytes3", bytes([132]) + bytes([0xFF, 9, 9, 5, 9, 9, 0x7F, 0, 0]) + SEP +
    b"NBITS 8\nNBANDS 3\nPIXELTYPE SIGNEDINT\nncols 3\nnrows 1\nbyteorder M\n" + SEP + world)
def dtm(data_type, cells, cols=3, rows=2):
    out = bytearray(200)
    out[0:21] = b"PLANS-PC BINARY .DTM\0"
    out[21:34] = b"a test raster"
    out[82:86] = struct.pack("<f", 3.1)
    out[86:142] = struct.pack("<7d", 1000.0, 5000.0, 0.0, 0.0, 0.0, 10.0, 20.0)
    out[142:150] = struct.pack("<2i", cols, rows)
    out[150:164] = struct.pack("<7h", 1, 1, data_type, 2, 17, 2, 2)
    return bytes(out) + cells
put("vendor", "dtm_short", bytes([5]) + dtm(0, struct.pack("<6h", 1, 2, 3, -32767, 5, 6)))
put("vendor", "dtm_float", bytes([133]) + dtm(2, struct.pack("<6f", 1.5, 2, 3, -1e10, 5, 6)))
put("vendor", "dtm_int", bytes([5]) + dtm(1, struct.pack("<6i", 1, 2, 3, 4, 5, 6)))
put("vendor", "dtm_double", bytes([5]) + dtm(3, struct.pack("<6d", 1, 2, 3, 4, 5, 6)))

# projection: option lines
with open(sys.argv[2], "rb") as f:
    lines = [l.rstrip(b"\n") for l in f if l.strip()]
for k in range(0, len(lines), 8):
    put("projection", "lines%02d" % (k // 8), b"\n".join(lines[k:k + 8]) + b"\n")
put("projection", "targets", b"-utm 17N -target_utm 18N -target_precision 0.01\n-sp83 OH_N -target_sp83 OH_S -target_elevation_precision 0.001\n"
    b"-sp27 CA_I -vertical_navd29\n-tm 500000 0 m 0 9 0.9996 -target_longlat\n-epsg 2056 -target_epsg 4326\n")

# lay and tool (mode byte, then the point file, "@@PART@@" and its LAY file)
kpz = os.path.join(root, "kpz")
shutil.copy(os.path.join(kpz, "type3_chunked_v2.kpz"), os.path.join(work, "b.kpz"))
shutil.copy(os.path.join(kpz, "type7_layered.kpz"), os.path.join(work, "c.kpz"))
def run(*args):
    subprocess.run([tool] + list(args) + ["-quiet"], check=True, stderr=subprocess.DEVNULL)
a, b, c = (os.path.join(work, n) for n in ("a.las", "b.kpz", "c.kpz"))
run("-i", a, "-olay")
run("-i", a, "-ilay", "-olay", "-classify_between", "0.5", "2", "3")
run("-i", a, "-ilay", "-olay", "-drop_above", "5", "-replace_z")
run("-i", b, "-olay", "-keep_class", "2", "5", "-translate_z", "3", "-classify_below", "1", "7")
run("-i", c, "-olay", "-drop_below", "0.5")
run("-i", c, "-ilay", "-olay", "-replace_z")
for n, path in (("a-las", a), ("b-kpz", b), ("c-kpz", c)):
    put("lay", n, read(path) + SEP + read(path[:-4] + ".lay"))
las100 = read(a)
for mode in (0, 2, 3, 4, 6, 8, 9):
    put("tool", "set%d" % mode, bytes([mode]) + las100)
put("tool", "set1", bytes([1]) + read(b))
put("tool", "set5", bytes([5]) + read(b) + SEP + read(b[:-4] + ".lay"))
put("tool", "set5_type7", bytes([5]) + read(c) + SEP + read(c[:-4] + ".lay"))
put("tool", "set7", bytes([7]) + b"".join(b"%d.5 %d.5 %.2f %d\n" % (i % 6, i // 6, (i % 3) * 0.7, 2 if i % 2 else 5) for i in range(36)))
put("tool", "set3_type7", bytes([3]) + read(c))
shutil.rmtree(work)
