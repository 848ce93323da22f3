#!/usr/bin/env python3
"""Writes the report templates template<n>.rtf of this folder (README.md says what each one consumes).

The templates are data: a site may edit its own copies. This script keeps the shipped ones alike (fonts,
borders, shading, header and footer); run it after changing a shape here and commit its output.
Usage: make-templates.py [FOLDER]   (default: the folder of this script)
"""
import os
import sys

TEXT_WIDTH = 10080  # Letter with 0.75" margins: 7 inches of text

PROLOG = (
    "{\\rtf1\\ansi\\ansicpg1252\\deff0 \n"
    "{\\fonttbl{\\f0\\fswiss Liberation Sans;}}\n"
    # 1 text, 2 light border, 3 label shade, 4 heading shade, 5 heading text
    "{\\colortbl;\\red0\\green0\\blue0;\\red170\\green176\\blue186;\\red236\\green239\\blue244;"
    "\\red214\\green222\\blue234;\\red31\\green56\\blue100;}\n"
    "\\paperw12240\\paperh15840\\margl1080\\margr1080\\margt1584\\margb1080 \n"
    "{\\header \\pard\\plain\\f0\\fs16\\cf5 ***header***\\par }\n"
    "{\\footer \\pard\\plain\\f0\\fs16\\cf5\\tqr\\tx10080 ***footer***\\tab Page \\chpgn\\par }\n"
)
EPILOG = "\\pard\\plain\\f0\\fs18 \\par }\n"

BORDER = "\\clbrdrt\\brdrs\\brdrw5\\brdrcf2\\clbrdrl\\brdrs\\brdrw5\\brdrcf2" \
         "\\clbrdrb\\brdrs\\brdrw5\\brdrcf2\\clbrdrr\\brdrs\\brdrw5\\brdrcf2"


def widths_of(fractions):
    """Cell right edges in twips for column fractions of the text width."""
    total = float(sum(fractions))
    edges, at = [], 0.0
    for f in fractions:
        at += TEXT_WIDTH * f / total
        edges.append(int(round(at)))
    edges[-1] = TEXT_WIDTH
    return edges


def row_definition(fractions, shade, header=False):
    """\\trowd with light borders; shade: per column the colour index of its background, or 0."""
    out = "\\trowd\\trgaph45\\trleft0" + ("\\trhdr" if header else "") + " \n"
    for edge, colour in zip(widths_of(fractions), shade):
        out += BORDER + ("\\clcbpat%d" % colour if colour else "") + "\\cellx%d \n" % edge
    return out


def cell_prefix(size, bold=False, align=""):
    return "\\pard\\intbl\\plain\\f0\\fs%d%s%s\\sb10\\sa10 " % (size, align, "\\b" if bold else "")


# An empty paragraph between two tables keeps them apart; it holds a fixed blank, or the reader drops it.
SPACER = "\\pard\\plain\\f0\\fs10\\~\\par \n"


def table(fractions, size=18, label_columns=1, heading=None, heading_size=None, shade_all=0, shade=None,
          spacer=True):
    """A merged table: an optional heading row of its own (repeated on every page), then the pattern.

    label_columns: how many leading columns are labels (shaded); shade_all: a colour for every column;
    shade: the colour of each column, when given.
    """
    out = ""
    n = len(fractions)
    if heading:
        hs = heading_size or size
        out += row_definition(fractions, [4] * n, header=True)
        for text in heading:
            out += cell_prefix(hs, bold=True) + text + "\\cell \n"
        out += "\\row \n"
    if shade is None:
        shade = [shade_all or (3 if i < label_columns else 0) for i in range(n)]
    out += "***table***" + row_definition(fractions, shade)
    for i in range(n):
        out += cell_prefix(size) + "***column***\\cell \n"
    out += "\\intbl\\row \n\\pard ***endtable***\n"
    if spacer:
        out += SPACER
    return out


def pair_table(label=0.34, size=18):
    return table([label, 1.0 - label], size=size)


def title(text):
    return "\\pard\\plain\\f0\\fs30\\b\\cf5\\sa160 " + text + "\\par \n"


def section(text):
    return "\\pard\\plain\\f0\\fs22\\b\\cf5\\sb160\\sa60\\keepn " + text + "\\par \n"


def rawtext_heading():
    """A text block shown as a section heading (a card's or port's label)."""
    return "\\pard\\plain\\f0\\fs22\\b\\cf5\\sb160\\sa60\\keepn ***rawtext***\\par \n"


def rawtext_plain(size=18):
    return "\\pard\\plain\\f0\\fs%d\\sa60 ***rawtext***\\par \n" % size


def notes():
    return section("Notes") + rawtext_plain()


def image(count=1):
    """count pictures side by side in one centred paragraph (each is fitted to the text width alone)."""
    return "\\pard\\plain\\f0\\fs18\\qc\\sb80\\sa80" + " ***image***" * count + "\\par \n"


def heading_table():
    """The one-row table of an element's label and location, as a heading."""
    return table([0.5, 0.5], size=22, label_columns=0, shade_all=4)


def t20():
    out = title("System Configuration Report")
    out += section("System Controller")
    # The opening StartTable of the stream is never ended: this table's data simply begins with two.
    out += pair_table()
    out += section("Control Units")
    out += table([0.1, 0.26, 0.32, 0.17, 0.15], label_columns=0,
                 heading=["Flags", "Label", "Location", "Serial No", "Revision"])
    # One pass per unit: its heading, serial/address/modem rows, the modem's rows, the 15 slots.
    # The text before "***endrepeat***" is never written: each pass begins with its spacer instead.
    out += "\\pard\\plain\\f0\\fs10 ***repeat***\n" + SPACER
    out += "\\pard\\plain\\f0\\fs22\\b\\cf5\\sb120\\sa60\\keepn Control Unit\\par \n"
    out += heading_table()
    out += table([0.3, 0.4, 0.3])
    out += table([0.3, 0.7])
    out += table([0.07, 0.12, 0.1, 0.25, 0.14, 0.18, 0.14], size=16, label_columns=0,
                 heading=["Slot", "Model", "Flags", "Label", "Cal. Due", "Serial No", "Rev"], spacer=False)
    out += " ***endrepeat***\n"
    # One pass per card found in the units: its label, location and serial rows, its 8 ports.
    out += "\\pard\\plain\\f0\\fs10 ***repeat***\n" + SPACER
    out += rawtext_heading()
    out += pair_table()
    out += table([0.07, 0.1, 0.23, 0.23, 0.13, 0.13, 0.11], size=16, label_columns=0,
                 heading=["Port", "Flags", "Label", "Location", "TP Comp.", "Max Input", "Plan"], spacer=False)
    out += " ***endrepeat***\n" + SPACER
    out += "\\pard\\plain\\f0\\fs16\\sb120 Flags: E enabled, T thresholds, A alarms, M monitoring, " \
           "B broadcasting.\\par \n"
    return out


def t21():
    out = title("Port Configuration Report")
    out += rawtext_heading()
    out += pair_table()
    out += table([0.34, 0.33, 0.33])
    out += pair_table()
    out += pair_table()
    out += notes()
    return out


def t23():
    out = title("3D Monitoring View")
    out += rawtext_plain()
    out += rawtext_plain()
    out += image()
    out += pair_table()
    out += table([0.22, 0.08, 0.08, 0.12, 0.14, 0.16, 0.2], size=16, label_columns=0,
                 heading=["Port", "Slot", "Port No", "Plan Rev", "TP Comp.", "Max Input", "ID Number"])
    return out


def t24(scan):
    out = title("Performance History Report")
    out += heading_table()
    out += rawtext_plain()
    out += image()
    out += pair_table()
    out += pair_table()
    out += pair_table()
    if scan:
        out += pair_table()
    out += rawtext_plain()
    return out


def t26():
    out = title("Monitoring View")
    out += heading_table()
    out += rawtext_plain()
    out += rawtext_plain()
    out += image()
    out += pair_table()
    out += pair_table()
    return out


def t27():
    out = title("Alarms Report")
    for name in ["Critical", "Major", "Minor", "Warning"]:
        out += section(name + " Alarms")
        out += table([0.25, 0.4, 0.35], size=16, label_columns=0, heading=["Date/Time", "Source", "Alarm"])
    for name in ["Control Unit", "Card", "Port", "Modem"]:
        out += section(name + " Alarm Setup")
        out += table([0.5, 0.5], size=16, heading=["Event", "Alarm Level"])
    return out


def t28():
    out = title("Control Unit Configuration Report")
    out += heading_table()
    out += pair_table()
    out += table([0.22, 0.28, 0.22, 0.28], shade=[3, 0, 3, 0])
    out += section("Hard Disks")
    out += table([0.16, 0.28, 0.28, 0.28], label_columns=0, heading=["Disk", "Capacity", "Used", "Free"])
    out += section("Slots")
    out += table([0.06, 0.19] * 4, size=16, label_columns=0,
                 heading=["Slot", "Card", "Slot", "Card", "Slot", "Card", "Slot", "Card"])
    out += pair_table()
    out += pair_table()
    out += pair_table()
    out += notes()
    return out


def t29():
    out = title("Monitoring Plan Report")
    out += pair_table()
    out += section("Measurements")
    # The heading row comes with the data ("\n" breaks its cells in two lines): shaded like every row.
    out += table([1.0] * 10, size=16, label_columns=0)
    out += "\\pard\\plain\\f0\\fs16\\sb60 * acknowledgement required\\par \n"
    return out


def t30():
    out = title("Event Report")
    out += pair_table()
    out += section("Events")
    out += table([0.3, 0.3, 0.24, 0.16], size=16, label_columns=0,
                 heading=["Event Type", "Source", "Date/Time", "Event ID"])
    return out


def t31():
    out = title("Device Configuration Report")
    out += rawtext_heading()
    for _ in range(4):
        out += pair_table()
    out += notes()
    return out


def t32(two):
    out = title("Demodulation Analyzer")
    out += heading_table()
    # The constellation graphs side by side, then the strip chart.
    out += image(2 if two else 1)
    out += image()
    out += section("Measurements")
    out += pair_table()
    out += section("Settings")
    out += pair_table()
    out += section("Identification")
    out += pair_table()
    return out


TEMPLATES = {
    20: t20(), 21: t21(), 23: t23(), 24: t24(False), 25: t24(True), 26: t26(), 27: t27(), 28: t28(),
    29: t29(), 30: t30(), 31: t31(), 32: t32(False), 33: t32(True),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for number, body in TEMPLATES.items():
        with open(os.path.join(folder, "template%d.rtf" % number), "w", newline="\n") as out:
            out.write(PROLOG + body + EPILOG)


if __name__ == "__main__":
    main()
