#!/usr/bin/env python3
"""Writes the button glyph strips and the strip's stock pictures as SVG.

Each button strip holds four cells side by side: normal, hot (pointer over
it), pressed and disabled. The icons are plain geometry on a 28 x 28 grid
(the side arrows on 77 x 77), so they render crisp at any device pixel ratio.
Run it from this folder after changing an icon; the SVG files are committed.
"""

CELL_LOOKS = [
    # icon colour, backdrop (None: none), shift of the icon when pressed
    ("#d8dde3", None, 0),
    ("#ffffff", "#ffffff30", 0),
    ("#ffffff", "#00000060", 1),
    ("#6b7078", None, 0),
]

# Icons on a 28 x 28 grid; {c} is the icon colour.
ICONS = {
    "del": '<path d="M8 9h12l-1 14H9z" fill="none" stroke="{c}" stroke-width="2" stroke-linejoin="round"/>'
           '<path d="M6 8h16M11 8V5h6v3M12 12v8M16 12v8" fill="none" stroke="{c}" stroke-width="2" stroke-linecap="round"/>',
    "rotl": '<path d="M20.5 17.5A7.5 7.5 0 1 1 18 8.3" fill="none" stroke="{c}" stroke-width="2.4" stroke-linecap="round"/>'
            '<path d="M5 6l7 1-4 6z" fill="{c}" transform="translate(0 0)"/>',
    "rotr": '<path d="M7.5 17.5A7.5 7.5 0 1 0 10 8.3" fill="none" stroke="{c}" stroke-width="2.4" stroke-linecap="round"/>'
            '<path d="M23 6l-7 1 4 6z" fill="{c}"/>',
    "prev": '<path d="M17 6l-8 8 8 8" fill="none" stroke="{c}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>',
    "next": '<path d="M11 6l8 8-8 8" fill="none" stroke="{c}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>',
    "zoomin": '<circle cx="12" cy="12" r="6.5" fill="none" stroke="{c}" stroke-width="2.2"/>'
              '<path d="M17 17l6 6M9 12h6M12 9v6" fill="none" stroke="{c}" stroke-width="2.2" stroke-linecap="round"/>',
    "zoomout": '<circle cx="12" cy="12" r="6.5" fill="none" stroke="{c}" stroke-width="2.2"/>'
               '<path d="M17 17l6 6M9 12h6" fill="none" stroke="{c}" stroke-width="2.2" stroke-linecap="round"/>',
    "fit": '<rect x="5" y="7" width="18" height="14" rx="1.5" fill="none" stroke="{c}" stroke-width="2"/>'
           '<path d="M9 11l3 3-3 3M19 11l-3 3 3 3" fill="none" stroke="{c}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>',
    "ori": '<rect x="4" y="7" width="20" height="14" rx="1.5" fill="none" stroke="{c}" stroke-width="2"/>'
           '<path d="M9 11l2-1v8M17 11l2-1v8" fill="none" stroke="{c}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>'
           '<rect x="13.2" y="12" width="1.6" height="1.6" fill="{c}"/><rect x="13.2" y="15.5" width="1.6" height="1.6" fill="{c}"/>',
    "slide": '<rect x="4" y="6" width="20" height="16" rx="2" fill="none" stroke="{c}" stroke-width="2"/>'
             '<path d="M12 10v8l6-4z" fill="{c}"/>',
    "menu": '<path d="M6 8h16M6 14h16M6 20h16" fill="none" stroke="{c}" stroke-width="2.4" stroke-linecap="round"/>',
}

ARROWS = {
    "arrow-left": '<path d="M45 24L31 38.5 45 53" fill="none" stroke="{c}" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>',
    "arrow-right": '<path d="M32 24l14 14.5L32 53" fill="none" stroke="{c}" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>',
}
ARROW_LOOKS = [
    ("#ffffffb0", "#00000040"),
    ("#ffffff", "#00000080"),
    ("#ffffff", "#000000b0"),
    ("#ffffff50", "#00000030"),
]


def strip(name, icon, size, looks):
    cells = []
    for i, look in enumerate(looks):
        c, back = look[0], look[1]
        shift = look[2] if len(look) > 2 else 0
        g = ['<g transform="translate(%d 0)">' % (i * size)]
        if back:
            colour, alpha = back[:7], int(back[7:], 16) / 255
            if size == 77:
                g.append('<circle cx="38.5" cy="38.5" r="34" fill="%s" fill-opacity="%.3f"/>' % (colour, alpha))
            else:
                g.append('<rect x="1" y="1" width="26" height="26" rx="4" fill="%s" fill-opacity="%.3f"/>'
                         % (colour, alpha))
        colour, alpha = c[:7], (int(c[7:], 16) / 255 if len(c) > 7 else 1)
        g.append('<g transform="translate(%d %d)" opacity="%.3f">' % (shift, shift, alpha))
        g.append(icon.replace("{c}", colour))
        g.append('</g></g>')
        cells.append("".join(g))
    w = size * len(looks)
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n'
           % (w, size, w, size, "\n".join(cells)))
    with open(name + ".svg", "w") as f:
        f.write(svg)


for name, icon in ICONS.items():
    strip("btn-" + name, icon, 28, CELL_LOOKS)
for name, icon in ARROWS.items():
    strip(name, icon, 77, ARROW_LOOKS)

# Stock pictures of the strip, 28 x 28: an empty slot and a Flash movie.
with open("placeholder.svg", "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 28 28">\n'
            '<rect x="0.5" y="0.5" width="27" height="27" fill="#3a3d42" stroke="#55595f"/>\n'
            '<path d="M5 21l6-7 4 5 3-3 5 5z" fill="#6b7078"/><circle cx="19" cy="9" r="2.5" fill="#6b7078"/>\n'
            '</svg>\n')
with open("flash.svg", "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 28 28">\n'
            '<rect x="1" y="1" width="26" height="26" rx="5" fill="#c8102e"/>\n'
            '<path d="M16 4L8 16h5l-2 8 9-13h-5z" fill="#ffffff"/>\n'
            '</svg>\n')
