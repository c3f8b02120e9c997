# Writes examples/phantom_volume.nii.gz: 32 x 32 x 16 voxels of 0,5 mm, 8-bit, two
# Gaussian blobs (a larger and a fainter smaller one), in the program's default header.
import gzip, math, struct, sys
nx, ny, nz, px = 32, 32, 16, 0.5
hdr = struct.pack('<i10s18sihcc8h3f4h8f3fhcc4f2i80s24s2h6f4f4f4f16s4s',
    348, b'VELIN-DATA', b'phantom volume'.ljust(18), 0, 0, b'r', b'\0',
    3, nx, ny, nz, 1, 1, 1, 1, 0, 0, 0, 0, 2, 8, 0,
    1, px, px, px, 1, 0, 0, 0, 352, 1, 0, 0, b'\0', b'\x0a',
    0, 0, 0, 0, 255, 0, b' ' * 80, b'none'.ljust(24), 0, 1,
    0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b' ' * 16, b'n+1\0')
assert len(hdr) == 348
blobs = [((10, 12, 8), 3.0, 1.0), ((22, 20, 7), 2.0, 0.6)]
vox = bytearray()
for z in range(nz):
    for y in range(ny):
        for x in range(nx):
            v = sum(a * math.exp(-((x - c[0])**2 + (y - c[1])**2 + (z - c[2])**2) / (2 * s * s))
                    for c, s, a in blobs)
            vox.append(round(min(1.0, v) * 255))
data = hdr + b'\0' * 4 + bytes(vox)
with open(sys.argv[1], 'wb') as f:
    f.write(gzip.compress(data, mtime=0))
