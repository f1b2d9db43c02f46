#!/usr/bin/env python3
"""Draws Resources/LoopIcon.svg: two clockwise arrowed half-circle bands around the centre of a
496 x 496 view box, each one closed outline of cubic Bezier segments with one solid fill."""
import math
import sys

CENTRE = (250.0, 250.0)
OUTER, INNER = 142.0, 100.0          # the band
BARB = 26.0                           # how far the arrowhead's base reaches beyond the band
HEAD = 64.0                           # arrowhead length along the direction of travel
FILLET = 9.0                          # rounding of the arrowhead's corners
START, END = math.radians(18.0), math.radians(166.0)   # screen angles, clockwise (y points down)


def at(radius, angle):
    return (CENTRE[0] + radius * math.cos(angle), CENTRE[1] + radius * math.sin(angle))


def arc(radius, a0, a1, pieces):
    """Cubic segments (c1, c2, end) approximating the arc from a0 to a1."""
    step = (a1 - a0) / pieces
    k = 4.0 / 3.0 * math.tan(step / 4.0) * radius
    out = []
    for i in range(pieces):
        s, e = a0 + i * step, a0 + (i + 1) * step
        p0, p3 = at(radius, s), at(radius, e)
        c1 = (p0[0] - k * math.sin(s), p0[1] + k * math.cos(s))
        c2 = (p3[0] + k * math.sin(e), p3[1] - k * math.cos(e))
        out.append((c1, c2, p3))
    return out


def line(p, q):
    return ((p[0] + (q[0] - p[0]) / 3, p[1] + (q[1] - p[1]) / 3),
            (p[0] + 2 * (q[0] - p[0]) / 3, p[1] + 2 * (q[1] - p[1]) / 3), q)


def towards(p, q, distance):
    d = math.hypot(q[0] - p[0], q[1] - p[1])
    return (p[0] + (q[0] - p[0]) * distance / d, p[1] + (q[1] - p[1]) * distance / d)


def rounded(points):
    """Segments through a polyline whose inner corners are rounded; starts at points[0]."""
    out, current = [], points[0]
    for prev, corner, nxt in zip(points, points[1:], points[2:]):
        a, b = towards(corner, prev, FILLET), towards(corner, nxt, FILLET)
        out.append(line(current, a))
        out.append((towards(a, corner, FILLET * 0.55), towards(b, corner, FILLET * 0.55), b))
        current = b
    out.append(line(current, points[-1]))
    return out


def band():
    middle = (OUTER + INNER) / 2
    tangent = (-math.sin(END), math.cos(END))
    centre_end = at(middle, END)
    tip = (centre_end[0] + HEAD * tangent[0], centre_end[1] + HEAD * tangent[1])
    start = at(OUTER, START)
    segments = arc(OUTER, START, END, 4)
    segments += rounded([at(OUTER, END), at(OUTER + BARB, END), tip, at(INNER - BARB, END), at(INNER, END)])
    segments += arc(INNER, END, START, 4)
    segments.append(line(at(INNER, START), start))
    return start, segments


def turned(p):
    return (2 * CENTRE[0] - p[0], 2 * CENTRE[1] - p[1])


def path_data(start, segments, transform):
    first = transform(start)
    lines = [f"M{first[0]:.6f},{first[1]:.6f}"]
    for c1, c2, end in segments:
        c1, c2, end = transform(c1), transform(c2), transform(end)
        lines.append(f"\tC{c1[0]:.6f},{c1[1]:.6f} {c2[0]:.6f},{c2[1]:.6f} {end[0]:.6f},{end[1]:.6f}")
    lines.append("z")
    return "\n".join(lines)


def main():
    start, segments = band()
    paths = [path_data(start, segments, lambda p: p), path_data(start, segments, turned)]
    text = ('<svg version="1.1" id="Layer_1" xmlns="http://www.w3.org/2000/svg" '
            'xmlns:xlink="http://www.w3.org/1999/xlink" x="0px" y="0px"\n'
            '\twidth="100%" viewBox="0 0 496 496" enable-background="new 0 0 496 496" xml:space="preserve">\n')
    for d in paths:
        text += f'<path fill="#000000" opacity="1.000000" stroke="none"\n\td="\n{d}"/>\n'
    text += "</svg>"
    with open(sys.argv[1] if len(sys.argv) > 1 else "Resources/LoopIcon.svg", "w", newline="\n") as f:
        f.write(text)


main()
