"""The prompt glyphs: keyboard keys as key caps with their legend, and the
game controller's buttons, sticks, triggers and d-pad directions.

Design grid of a prompt glyph: 1000 units wide (a key cap with a word on it
is wider), drawn between y -170 and 770 around the centre line y = 300, so
that it fills the line of a label set in this font and its legend stays as
large as the cap allows (the controls page sets them at 24 to 32 px). Outlines are
OUTLINE_WEIGHT wide, legends and symbols LEGEND_WEIGHT.
"""

from shapes import arc, bounds, ellipse, rounded_rect, transform
from letters import text

OUTLINE_WEIGHT = 56
LEGEND_WEIGHT = 72
MIDDLE = 300  # the centre line of every prompt glyph
WIDTH = 1000


def legend(string, scale, centre_x, centre_y=MIDDLE):
    """A line of text scaled and centred on a point (centred on its cap
    height, so a descender does not move it)."""
    drawing, advance = text(string)
    x0, _, x1, _ = bounds(drawing) if drawing else (0, 0, advance, 0)
    dx = centre_x - (x0 + x1) / 2 * scale
    dy = centre_y - 700 * scale / 2
    return transform(drawing, scale, dx, dy, LEGEND_WEIGHT)


def key_cap(width):
    return [("loop", rounded_rect(50, -170, width - 50, 770, 150), OUTLINE_WEIGHT)]


def key(string):
    """A key cap with a letter, a digit or a short word on it; a word widens
    the cap."""
    if len(string) == 1:
        return WIDTH, key_cap(WIDTH) + legend(string, 0.68, WIDTH / 2)
    scale = 0.5
    _, advance = text(string)
    width = max(WIDTH, int(round(advance * scale + 300)))
    return width, key_cap(width) + legend(string, scale, width / 2)


def key_symbol(drawing):
    return WIDTH, key_cap(WIDTH) + drawing


def stroke(*points):
    return ("stroke", list(points), LEGEND_WEIGHT)


def loop(points, weight=LEGEND_WEIGHT):
    return ("loop", list(points), weight)


def fill(*points):
    return ("fill", list(points))


def triangle(direction, cx, cy, size):
    """A filled triangle pointing up, down, left or right."""
    tips = {
        "up": [(cx, cy + size), (cx - size, cy - size * 0.7), (cx + size, cy - size * 0.7)],
        "down": [(cx, cy - size), (cx + size, cy + size * 0.7), (cx - size, cy + size * 0.7)],
        "left": [(cx - size, cy), (cx + size * 0.7, cy - size), (cx + size * 0.7, cy + size)],
        "right": [(cx + size, cy), (cx - size * 0.7, cy + size), (cx - size * 0.7, cy - size)],
    }
    return fill(*tips[direction])


def circle(cx, cy, r, weight=OUTLINE_WEIGHT):
    return loop(ellipse(cx, cy, r, r), weight)


def disc(cx, cy, r):
    return fill(*ellipse(cx, cy, r, r))


# ---- Keyboard ----------------------------------------------------------------

def hollow_arrow_up(bottom, top):
    """The outline of a thick upward arrow (shift, caps lock)."""
    shoulder = bottom + (top - bottom) * 0.45
    return loop([(500, top), (720, shoulder), (600, shoulder), (600, bottom), (400, bottom), (400, shoulder),
                 (280, shoulder)])


def keyboard_glyphs():
    glyphs = {}
    for i in range(26):
        glyphs[0xFF21 + i] = key(chr(ord("A") + i))
    for i in range(10):
        glyphs[0xFF10 + i] = key(chr(ord("0") + i))
    for i in range(12):
        glyphs[0x2460 + i] = key("F" + str(i + 1))
    glyphs[0x242E] = key_symbol([stroke((700, 520), (700, 250), (300, 250)), stroke((410, 360), (300, 250), (410, 140))])
    glyphs[0x242F] = key("Esc")
    glyphs[0x242D] = key_symbol([loop([(260, 300), (410, 470), (750, 470), (750, 130), (410, 130)]),
                                 stroke((500, 230), (640, 370)), stroke((500, 370), (640, 230))])
    glyphs[0x242B] = key_symbol([stroke((250, 300), (700, 300)), stroke((590, 410), (700, 300), (590, 190)),
                                 stroke((770, 440), (770, 160))])
    glyphs[0x243A] = key_symbol([stroke((260, 400), (260, 210), (740, 210), (740, 400))])
    glyphs[0x242C] = key_symbol([hollow_arrow_up(230, 580), stroke((400, 90), (600, 90))])
    glyphs[0x2429] = key_symbol([hollow_arrow_up(60, 560)])
    glyphs[0x2430] = key("PrtSc")
    glyphs[0x2431] = key("ScrLk")
    glyphs[0x2432] = key_symbol([stroke((420, 450), (420, 150)), stroke((580, 450), (580, 150))])
    glyphs[0x2433] = key("Num")
    glyphs[0x2434] = key("Ins")
    glyphs[0x2435] = key("Home")
    glyphs[0x2436] = key("PgUp")
    glyphs[0x2437] = key("Del")
    glyphs[0x2438] = key("End")
    glyphs[0x2439] = key("PgDn")
    glyphs[0x23F4] = key_symbol([triangle("left", 500, MIDDLE, 190)])
    glyphs[0x23F5] = key_symbol([triangle("right", 500, MIDDLE, 190)])
    glyphs[0x23F6] = key_symbol([triangle("up", 500, MIDDLE, 190)])
    glyphs[0x23F7] = key_symbol([triangle("down", 500, MIDDLE, 190)])
    return glyphs


# ---- Controller --------------------------------------------------------------

def face_button(letter):
    return WIDTH, [circle(500, MIDDLE, 440)] + legend(letter, 0.66, 500)


def small_button(inside):
    """A small oval button (back, start, share) with a mark on it."""
    return WIDTH, [loop(rounded_rect(70, 60, 930, 540, 240), OUTLINE_WEIGHT)] + inside


def stick(side, direction=None, pressed=False):
    """A stick (a ring with L or R on it); a direction puts an arrow head
    outside the ring, a press a second ring around it."""
    drawing = [circle(500, MIDDLE, 280)] + legend(side, 0.5, 500)
    if pressed:
        drawing.append(circle(500, MIDDLE, 430))
    if direction:
        offsets = {"up": (0, 1), "down": (0, -1), "left": (-1, 0), "right": (1, 0)}
        ox, oy = offsets[direction]
        drawing.append(triangle(direction, 500 + ox * 375, MIDDLE + oy * 375, 120))
    return WIDTH, drawing


def shoulder(name):
    outline = [(90, 60)] + arc(500, 330, 410, 230, 180, 0) + [(910, 60)]
    return WIDTH, [loop(outline, OUTLINE_WEIGHT)] + legend(name, 0.48, 500, 250)


def trigger(name, released):
    outline = [(170, -160)] + arc(500, 440, 330, 330, 180, 0) + [(830, -160)]
    drawing = [loop(outline, OUTLINE_WEIGHT)] + legend(name, 0.44, 500, 230)
    if released:
        drawing.append(stroke((410, 540), (590, 540)))
    return WIDTH, drawing


def dpad(direction):
    cross = [(350, 730), (650, 730), (650, 450), (930, 450), (930, 150), (650, 150), (650, -130), (350, -130),
             (350, 150), (70, 150), (70, 450), (350, 450)]
    arms = {
        "up": [(400, 680), (600, 680), (600, 480), (400, 480)],
        "down": [(400, -80), (600, -80), (600, 120), (400, 120)],
        "left": [(120, 400), (320, 400), (320, 200), (120, 200)],
        "right": [(680, 400), (880, 400), (880, 200), (680, 200)],
    }
    return WIDTH, [loop(cross, OUTLINE_WEIGHT), fill(*arms[direction])]


def paddle(number):
    return WIDTH, [loop(rounded_rect(210, -170, 790, 770, 260), OUTLINE_WEIGHT)] + legend("P" + str(number), 0.45, 500)


def controller_glyphs():
    glyphs = {
        0x21A7: face_button("A"),
        0x21A6: face_button("B"),
        0x21A4: face_button("X"),
        0x21A5: face_button("Y"),
        # Back: an arrow back; start: the menu's three lines; share: a dot.
        0x21FA: small_button([stroke((650, 300), (350, 300)), stroke((450, 400), (350, 300), (450, 200))]),
        0x21FB: small_button([stroke((380, 400), (620, 400)), stroke((380, 300), (620, 300)), stroke((380, 200), (620, 200))]),
        0x21E5: small_button([disc(500, MIDDLE, 115)]),
        0x21F9: (WIDTH, [circle(500, MIDDLE, 420), disc(500, MIDDLE, 190)]),
        0x21E7: (WIDTH, [loop(rounded_rect(70, 0, 930, 600, 90), OUTLINE_WEIGHT), disc(610, 260, 80)]),
        0x21BA: stick("L", pressed=True),
        0x21BB: stick("R", pressed=True),
        0x2198: shoulder("LB"),
        0x2199: shoulder("RB"),
        0x219F: dpad("up"),
        0x21A1: dpad("down"),
        0x219E: dpad("left"),
        0x21A0: dpad("right"),
        # Stick directions: SDL's positive y is down.
        0x21C0: stick("L", "right"),
        0x21BC: stick("L", "left"),
        0x21C2: stick("L", "down"),
        0x21BE: stick("L", "up"),
        0x21C1: stick("R", "right"),
        0x21BD: stick("R", "left"),
        0x21C3: stick("R", "down"),
        0x21BF: stick("R", "up"),
        0x2196: trigger("LT", False),
        0x21DC: trigger("LT", True),
        0x2197: trigger("RT", False),
        0x21DD: trigger("RT", True),
    }
    for n in range(4):
        glyphs[0x2276 + n] = paddle(n + 1)
    return glyphs
