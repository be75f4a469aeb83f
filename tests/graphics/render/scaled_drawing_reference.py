"""The expected destination of a picture drawn scaled (no rotation), worked
out from the drawing rules alone, for the transformed-drawing tests.

Input (standard input), per case three lines:
  w h W H x y scaleX scaleY hotX hotY flipH flipV filtering b g r a clip l t r b
  the source's w * h pixels as hex (bytes blue, green, red, alpha)
  the destination's W * H pixels before drawing, the same way
(the floats in C's %a form). Output: the destination after drawing, one hex
line per case.

The rules:
- Placement, in doubles: source to destination is the translation by
  (-hotX, -hotY), the scale (negated for a flip) and the translation by
  (x, y), composed as 2 x 3 affine matrices; sample positions come from its
  inverse.
- The picture's box is its corners on a grid of 1/256 pixel (rounded to the
  nearest, halves away from zero), clipped to the destination. A pixel's
  cover is the area of the box within it in grid units squared, / 256
  rounded down, at most 255.
- Each row's span runs over the pixels of non-zero cover. The sample
  position of each pixel of the span: the span's two ends (its first pixel's
  centre and the centre one past its last) mapped back to the source and
  rounded to 1/256, and the positions between them stepped linearly, each
  pixel at start + floor((i * D + ((D - 1) mod n)) / n) for a span of n
  pixels whose ends are D apart.
- Nearest: the source pixel holding the position; outside the picture,
  transparent black. Bilinear: the position less half a pixel, fractions
  fx, fy in 1/256; the four neighbours weighed (256 - fx)(256 - fy) and so
  on, each channel rounded as (sum + 32768) / 65536; neighbours outside the
  picture are left out, the colour then divided by the weight of the ones
  inside (rounded to the nearest) while the alpha keeps the whole weight;
  no neighbour inside: transparent black.
- Blending at opacity A = alpha * cover (times the colour's alpha / 256
  when tinted, the colour bytes then multiplying the source's, / 256 rounded
  down): A <= 1020 leaves the pixel, A >= 64005 replaces it (alpha 255 when
  tinted, the source's alpha otherwise), else each colour byte p becomes
  p + floor(A (s - p) / 65536) and the alpha byte stays. Only pixels inside
  the clip rectangle (when there is one) are drawn.
"""
import sys


def multiply(a, b):
    # a then b, each (sx, shy, shx, sy, tx, ty).
    sx, shy, shx, sy, tx, ty = a
    msx, mshy, mshx, msy, mtx, mty = b
    t0 = sx * msx + shy * mshx
    t2 = shx * msx + sy * mshx
    t4 = tx * msx + ty * mshx + mtx
    nshy = sx * mshy + shy * msy
    nsy = shx * mshy + sy * msy
    nty = tx * mshy + ty * msy + mty
    return (t0, nshy, t2, nsy, t4, nty)


def invert(m):
    sx, shy, shx, sy, tx, ty = m
    d = 1.0 / (sx * sy - shy * shx)
    t0 = sy * d
    nsy = sx * d
    nshy = -shy * d
    nshx = -shx * d
    t4 = -tx * t0 - ty * nshx
    nty = -tx * nshy - ty * nsy
    return (t0, nshy, nshx, nsy, t4, nty)


def transform(m, x, y):
    sx, shy, shx, sy, tx, ty = m
    return (x * sx + y * shx + tx, x * shy + y * sy + ty)


def round_half_away(v):
    return int(v - 0.5) if v < 0 else int(v + 0.5)


def pixel(pixels, w, u, v):
    i = (v * w + u) * 4
    return pixels[i:i + 4]


def bilinear(src, w, h, X, Y):
    u, v, fx, fy = X >> 8, Y >> 8, X & 255, Y & 255
    if u < -1 or v < -1 or u > w - 1 or v > h - 1:
        return [0, 0, 0, 0]
    taps = [(u, v, (256 - fx) * (256 - fy)), (u + 1, v, fx * (256 - fy)),
            (u, v + 1, (256 - fx) * fy), (u + 1, v + 1, fx * fy)]
    sums = [0, 0, 0, 0]
    inside = 0
    for cu, cv, weight in taps:
        if 0 <= cu < w and 0 <= cv < h:
            q = pixel(src, w, cu, cv)
            for b in range(4):
                sums[b] += q[b] * weight
            inside += weight
    if inside == 65536:
        return [(s + 32768) >> 16 for s in sums]
    if inside <= 0:
        return [0, 0, 0, 0]
    return [(sums[b] + inside // 2) // inside for b in range(3)] + [(sums[3] + 32768) >> 16]


def nearest(src, w, h, X, Y):
    u, v = X >> 8, Y >> 8
    if 0 <= u < w and 0 <= v < h:
        return list(pixel(src, w, u, v))
    return [0, 0, 0, 0]


def blend(p, s, cover, colour):
    white = colour == [255, 255, 255, 255]
    if white:
        A = s[3] * cover
        x = s[:3]
    else:
        A = (s[3] * cover * colour[3]) >> 8
        x = [(s[b] * colour[b]) >> 8 for b in range(3)]
    if A <= 1020:
        return p
    if A >= 64005:
        return x + [s[3] if white else 255]
    return [(A * (x[b] - p[b]) + (p[b] << 16)) >> 16 for b in range(3)] + [p[3]]


def draw(fields, src, dst):
    w, h, W, H = (int(v) for v in fields[0:4])
    x, y, scale_x, scale_y, hot_x, hot_y = (float.fromhex(v) for v in fields[4:10])
    flip_h, flip_v, filtering = (int(v) for v in fields[10:13])
    colour = [int(v) for v in fields[13:17]]
    clipped = int(fields[17])
    clip = [int(v) for v in fields[18:22]]
    if flip_h:
        scale_x = -scale_x
    if flip_v:
        scale_y = -scale_y
    m = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
    m = multiply(m, (1.0, 0.0, 0.0, 1.0, -hot_x, -hot_y))
    m = multiply(m, (scale_x, 0.0, 0.0, scale_y, 0.0, 0.0))
    m = multiply(m, (1.0, 0.0, 0.0, 1.0, x, y))
    inverse = invert(m)

    ax, ay = transform(m, 0.0, 0.0)
    bx, by = transform(m, float(w), float(h))
    gx = sorted(min(max(round_half_away(v * 256), 0), W * 256) for v in (ax, bx))
    gy = sorted(min(max(round_half_away(v * 256), 0), H * 256) for v in (ay, by))

    out = bytearray(dst)
    for row in range(H):
        covered_y = max(0, min(gy[1], row * 256 + 256) - max(gy[0], row * 256))
        covers = []
        for col in range(W):
            covered_x = max(0, min(gx[1], col * 256 + 256) - max(gx[0], col * 256))
            covers.append(min(255, covered_x * covered_y // 256))
        span = [col for col in range(W) if covers[col]]
        if not span:
            continue
        first, n = span[0], len(span)
        assert span == list(range(first, first + n))
        x1, y1 = transform(inverse, first + 0.5, row + 0.5)
        x2, _ = transform(inverse, first + n + 0.5, row + 0.5)
        X1, X2, Y = round_half_away(x1 * 256), round_half_away(x2 * 256), round_half_away(y1 * 256)
        D = X2 - X1
        for i in range(n):
            col = first + i
            if clipped and not (clip[0] <= col < clip[2] and clip[1] <= row < clip[3]):
                continue
            X = X1 + (i * D + (D - 1) % n) // n
            s = bilinear(src, w, h, X - 128, Y - 128) if filtering else nearest(src, w, h, X, Y)
            at = (row * W + col) * 4
            out[at:at + 4] = bytes(blend(list(out[at:at + 4]), s, covers[col], colour))
    return out


def main():
    lines = sys.stdin.read().split('\n')
    results = []
    for i in range(0, len(lines) - 2, 3):
        if not lines[i].strip():
            continue
        results.append(draw(lines[i].split(), bytes.fromhex(lines[i + 1]), bytes.fromhex(lines[i + 2])).hex())
    sys.stdout.write('\n'.join(results) + '\n')


main()
