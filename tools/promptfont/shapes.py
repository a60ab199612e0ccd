"""Geometry of the prompt font: strokes and filled polygons turned into
TrueType contours (straight segments only).

A drawing is a list of items:
  ("stroke", points, width)   an open polyline drawn with round caps and joins
  ("loop", points, width)     a closed polyline, drawn the same way
  ("fill", points)            a filled polygon
Every contour is written clockwise, so overlapping pieces (a stroke's
segments and its round joins) fill under the non-zero rule that TrueType
rasterisers use; nothing is cut out of anything.
"""

import math

# Round joins and caps: a disc of this many sides at every stroke point.
DISC_SIDES = 16


def arc(cx, cy, rx, ry, start, end, step=10.0):
    """Points along an ellipse from angle `start` to `end` (degrees,
    counter-clockwise positive, y up), either way round."""
    span = end - start
    count = max(2, int(math.ceil(abs(span) / step)))
    return [
        (cx + rx * math.cos(math.radians(start + span * i / count)),
         cy + ry * math.sin(math.radians(start + span * i / count)))
        for i in range(count + 1)
    ]


def ellipse(cx, cy, rx, ry):
    return arc(cx, cy, rx, ry, 0, 360)[:-1]


def rounded_rect(x0, y0, x1, y1, r):
    """The outline of a rectangle with round corners, as a closed polyline."""
    points = []
    points += arc(x1 - r, y1 - r, r, r, 0, 90)
    points += arc(x0 + r, y1 - r, r, r, 90, 180)
    points += arc(x0 + r, y0 + r, r, r, 180, 270)
    points += arc(x1 - r, y0 + r, r, r, 270, 360)
    return points


def signed_area(points):
    area = 0.0
    for i, (x0, y0) in enumerate(points):
        x1, y1 = points[(i + 1) % len(points)]
        area += x0 * y1 - x1 * y0
    return area / 2.0


def clockwise(points):
    return list(reversed(points)) if signed_area(points) > 0 else list(points)


def disc(x, y, r):
    return clockwise(
        [(x + r * math.cos(2 * math.pi * i / DISC_SIDES), y + r * math.sin(2 * math.pi * i / DISC_SIDES))
         for i in range(DISC_SIDES)])


def segment(p, q, half):
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy)
    if length < 1e-6:
        return None
    nx, ny = -dy / length * half, dx / length * half
    return clockwise([(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny), (q[0] - nx, q[1] - ny),
                      (p[0] - nx, p[1] - ny)])


def stroke_contours(points, width, closed):
    half = width / 2.0
    contours = []
    pairs = list(zip(points, points[1:]))
    if closed and len(points) > 2:
        pairs.append((points[-1], points[0]))
    for p, q in pairs:
        quad = segment(p, q, half)
        if quad:
            contours.append(quad)
    for p in points:
        contours.append(disc(p[0], p[1], half))
    return contours


def contours(drawing):
    """TrueType contours (lists of integer points, clockwise) of a drawing."""
    out = []
    for item in drawing:
        kind = item[0]
        if kind == "stroke":
            out += stroke_contours(item[1], item[2], False)
        elif kind == "loop":
            out += stroke_contours(item[1], item[2], True)
        elif kind == "fill":
            out.append(clockwise(item[1]))
        else:
            raise ValueError("unknown drawing item " + kind)
    rounded = []
    for contour in out:
        points = [(int(round(x)), int(round(y))) for x, y in contour]
        # Drop repeated points that rounding made.
        clean = [pt for i, pt in enumerate(points) if pt != points[i - 1]]
        if len(clean) >= 3:
            rounded.append(clean)
    return rounded


def transform(drawing, scale, dx, dy, width=None):
    """The drawing scaled about the origin and moved; strokes get `width`
    (when given) instead of their scaled width."""
    out = []
    for item in drawing:
        pts = [(x * scale + dx, y * scale + dy) for x, y in item[1]]
        if item[0] == "fill":
            out.append(("fill", pts))
        else:
            out.append((item[0], pts, width if width is not None else item[2] * scale))
    return out


def bounds(drawing):
    xs = [x for item in drawing for x, _ in item[1]]
    ys = [y for item in drawing for _, y in item[1]]
    return min(xs), min(ys), max(xs), max(ys)
