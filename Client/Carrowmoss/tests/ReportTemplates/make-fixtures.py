#!/usr/bin/env python3
"""Writes the report fixtures of ReportTemplatesTest: each a report's automation calls in the order its
client sends them, one call a line as the test document records them (IReportDocument.Method("text")),
with realistic values: every field filled, long texts, non-ASCII characters, the table sizes the clients
produce. Run it after changing a report's shape here and commit its output; the PNGs are made by the test.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = "12/19/26 21:47:03"
LONG_TITLE = ("Headend Nord \u2013 Zone 4 return-path audit, quarterly review for the operations "
              "and maintenance team, prepared on request of the regional network manager; every "
              "element of the site listed with its settings as the central server knows them at the "
              "time of printing (page setup label)")[:255]


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Calls:
    def __init__(self, title):
        self.lines = ["IReportDocument.InitReport()", "IReportDocument.AddTitle(%s)" % quote(title)]

    def call(self, name, *args):
        spelled = ", ".join(quote(a) if isinstance(a, str) else str(a) for a in args)
        self.lines.append("IReportDocument.%s(%s)" % (name, spelled))

    def header(self, text, footer=""):
        self.call("AddHeader", text)
        self.call("AddFooter", footer)

    def table(self, rows, end=True):
        self.call("StartTable")
        for row in rows:
            self.call("StartRow")
            for cell in row:
                self.call("AddCell", cell)
            self.call("EndRow")
        if end:
            self.call("EndTable")

    def text(self, text):
        self.call("AddTextBlock", text)

    def image(self, name):
        self.call("AddImage", name)

    def write(self, name, publish, number):
        self.call("EndData")
        self.call(publish, number)
        with open(os.path.join(HERE, name + ".calls"), "w", encoding="utf-8", newline="\n") as out:
            out.write("\n".join(self.lines) + "\n")


def flags(enabled, *rest):
    if not enabled:
        return " "
    return "E " + "".join(rest)


def unit_flags(i):
    return [flags(True, "T ", "A "), flags(False, "T ", "A "), flags(True, "A ")][i]


UNITS = [
    dict(label="QNB Hub Nord 01 \u2013 Rack 3", location="M\u00fchlenweg 12, Headend Nord", serial="QSN-0043817",
         revision="4.2.1", ip="10.20.30.41", modem="with", slots=8, cards={2: "JBN2", 5: "JBN3"}),
    dict(label="QNB Hub S\u00fcd 02", location="Bahnhofstra\u00dfe 7, Headend S\u00fcd", serial="QSN-0043902",
         revision="4.2.0", ip="10.20.31.17", modem="none", slots=16, cards={1: "JBN2"}),
    dict(label="QNB Hub West 03", location="Industriepark West, Halle B", serial="QSN-0044120",
         revision="4.1.9", ip="10.20.32.5", modem="failed", slots=0, cards={}),
]


def system_report(units, name):
    c = Calls("System Configuration Report")
    c.header(STAMP + "  Configuration Report", " ")
    c.call("StartTable")  # the opening table, never ended
    c.table([["Host Name:", "zephrin-central.headend-nord.example.net"], ["IP Address:", "192.168.7.1"],
             ["MAC Address:", "00:1A:2B:3C:4D:5E"], ["Number of QNBs:", "%d" % len(units)],
             ["Software Revision:", "2.7.0"]])
    if units:
        c.table([[unit_flags(i), u["label"], u["location"], u["serial"], u["revision"]]
                 for i, u in enumerate(units)])
    else:
        c.table([[" "] * 5])
    cards = []
    c.call("StartRepeat")
    if not units:
        c.text(" ")
        c.table([[" ", " "]])
        c.table([[" "] * 7])
    for ui, u in enumerate(units):
        c.table([[u["label"], u["location"]]])
        rows = [["Serial No:", u["serial"], " "], ["IP Address:", u["ip"], " "]]
        if u["modem"] == "with":
            c.table(rows + [["Modem:", "Corrant Modem %d" % (ui + 1), "Shelf 2, Position 4"]])
            c.table([["State:", "E B A "], ["Model No:", "ZDA-2000"], ["Serial No:", "MSN-7781%d" % ui],
                      ["Firmware Rev:", "3.14.2"], [" ", " "]])
        elif u["modem"] == "failed":
            c.table(rows + [["Modem:", " ", " "]])
            c.table([["State:", " "], ["Model No:", " "], ["Serial No:", " "], ["Firmware Rev:", " "],
                     [" ", " "]])
        else:
            c.table(rows + [["Modem:", "None", " "]])
            c.table([[" ", " "]])
        slot_rows = []
        for s in range(1, u["slots"]):
            if s in u["cards"]:
                label = "Return Card %s-%d" % (u["label"].split()[2], s)
                due = "\\b 03/01/26" if s == 2 else "11/30/27"
                serial = "CSN-%d%02d" % (ui + 1, s)
                slot_rows.append(["%d" % s, u["cards"][s], "E T A ", label, due, serial, "C.%d" % s])
                cards.append((label, u, s, serial))
            else:
                slot_rows.append(["%d" % s, "Empty", "-", "-", "-", "-", "-"])
        for s in range(max(u["slots"], 1), 16):
            slot_rows.append(["%d" % s, "Empty", "--", "--", "--", "--", "--"])
        c.table(slot_rows)
    c.call("EndRepeat")
    c.call("StartRepeat")
    if not cards:
        c.text(" ")
        c.table([[" ", " "]])
        c.table([[" "] * 7])
    for label, u, s, serial in cards:
        c.text(label)
        c.table([["Location:", "%s, %s, Slot %d" % (u["label"], u["location"], s)], ["Serial No:", serial]])
        c.table([["%d" % p, "E T A M " if p != 4 else " ", "Node %s-%d" % (label[-1], p),
                  "Stra\u00dfe %d, Verteiler %d" % (p * 3, p), "%.2f" % (1.5 + p / 4), "%+0.1f" % (12 - 3 * p),
                  "2.%d" % p if p != 7 else "0.0"] for p in range(1, 9)])
    c.call("EndRepeat")
    c.write(name, "PublishReport", 20)


NOTES = ("Installed during the 2026 upgrade of the Nord headend; the return path of this element feeds "
         "the nodes along M\u00fchlenweg and the industrial park.\n Check the attenuator after every "
         "rebalancing of the optical receivers.\n Contact: J. Ober\u00e9, field engineering, ext. 4711.")


def port_report():
    c = Calls("Device/Port Configuration Report")
    c.header(STAMP + "  Device Report: JBN3-Port")
    c.text("Node M\u00fchlenweg 12 Return Port 3")
    c.table([["Location:", "QNB Hub Nord 01 \u2013 Rack 3"], [" ", "M\u00fchlenweg 12, Headend Nord"],
             [" ", "Slot 5"], [" ", "Port 3"], ["ID Number:", "1048577"]])
    c.table([["Test Point Compensation:", "20.0", "dB"], ["Attenuation:", "+12.5", "dB"]])
    c.table([["Created:", "03/14/25 09:12:44"], ["Last Changed Date:", "12/18/26 16:05:31"],
             ["Last Changed By:", "j.oberee"]])
    c.table([["Alarm State:", "Major"], ["Device:", "Enabled"], ["Alarms:", "Enabled"],
             ["Threshold Checking:", "Disabled"], ["Plan Version:", "3.12"]])
    c.text(NOTES)
    c.write("21-port", "PublishReport", 21)


def viewer_header():
    return STAMP + "  " + "Return path levels, Headend Nord (report setup label)"


def fap_report():
    c = Calls("3D Monitoring View")
    c.header(viewer_header(), " ")
    c.text("Snapshot \u00abAfter rebalancing\u00bb 12/19/26")
    c.text("j.oberee")
    c.image("surface.png")
    c.table([["Time:", "12/19/26 21:40:12"], ["Level Units:", "dBmV"], ["Physical Location:", "QNB Hub Nord 01"],
             ["", "M\u00fchlenweg 12, Headend Nord"]])
    c.table([["Node %d Return" % p, "5", "%d" % p, "3.%d" % p, "%.1f" % (20 + p / 10), "%.1f" % (12 - p),
              "%d" % (1048570 + p)] for p in range(1, 9)])
    c.write("23-fap", "PublishReport", 23)


DESCRIPTIONS = {
    0: "Time Window Summary Report shows historical performance for a single test port summarized over "
       "the time window selected.",
    2: "Time Window Detail Report shows historical performance for a single test port over the time window "
       "selected. Each point summarizes data over the time increment selected.",
    3: "24 Hour Report shows historical performance for a single test port summarized by each hour of a "
       "selected date.",
}
TITLES = {0: "Time Window Summary Report", 2: "Time Window Detail Report", 3: "24 Hour Report"}


def history_report(kind, name):
    title = TITLES[kind]
    c = Calls(title)
    c.header(STAMP + "   " + title, " ")
    c.table([["Node M\u00fchlenweg 12 Return Port 3", "Verteiler S\u00fcd, Schrank 4"]])
    c.text("Return path levels, Headend Nord (report setup label)")
    c.image("history.png")
    c.table([["Time:", STAMP], ["Level Units:", "dBmV"], ["Max Input Level:", "12.5 dBmV"],
             ["Monitoring Plan Rev:", "3.12"]])
    c.table([["ID Number:", "1048577"], ["Physical Location", "QNB Hub Nord 01 \u2013 Rack 3"],
             ["", "M\u00fchlenweg 12, Headend Nord"], ["", "Slot 5"], ["", "Port 3"]])
    if kind == 3:
        c.table([["Date:", "12/18/26"]])
    else:
        c.table([["Start date, time:", "12/12/26, 06:00"], ["End date, time:", "12/18/26, 22:00"]])
    if kind != 0:
        c.table([["Each scan summarizes", '"1 hour" of performance data.']])
    c.text(DESCRIPTIONS[kind])
    c.write(name, "PublishReport", 24 if kind == 0 else 25)


def live_report(name, title):
    c = Calls(title)
    c.header(viewer_header(), " ")
    c.table([["Node M\u00fchlenweg 12 Return Port 3", "Verteiler S\u00fcd, Schrank 4"]])
    if name == "26-live":
        c.text("")
        c.text("")
    else:
        c.text("Snapshot \u00abBefore rebalancing\u00bb 12/18/26")
        c.text("j.oberee")
    c.image("trace.png")
    c.table([["Time:", "12/19/26 21:40:12"], ["Level Units:", "dBmV"], ["Test Point Compensation:", "20.0 dB"],
             ["Max Input Level:", "12.5 dBmV"], ["Monitoring Plan Rev:", "3.12"]])
    c.table([["ID Number:", "1048577"], ["Physical Location:", "QNB Hub Nord 01 \u2013 Rack 3"],
             ["", "M\u00fchlenweg 12, Headend Nord"], ["", "Slot 5"], ["", "Port 3"]])
    c.write(name, "PublishReport", 26)


def alarms_report():
    c = Calls("Alarm Report")
    c.header(STAMP + "  Alarms Report")
    events = ["Threshold 2 Violation", "Offline", "Communications Failure", "Hardware Failure",
              "Measurement Overrange", "Calibration Required", "Fan Failure", "Upper Ingress Violation"]
    counts = {5: 14, 4: 16, 3: 10, 2: 0}
    n = 0
    for severity in (5, 4, 3, 2):
        rows = []
        for i in range(counts[severity]):
            n += 1
            rows.append(["12/%02d/26 %02d:%02d:%02d" % (1 + n % 18, n % 24, (n * 7) % 60, (n * 13) % 60),
                         "Hub Nord 01 / Slot %d / Node %d Stra\u00dfe %d" % (1 + n % 15, n, n * 2),
                         events[n % len(events)] + (" #%d" % n)])
        c.table(rows or [["", "", ""]])
    violation = ["Upper Ingress Violation", "Lower Ingress Violation", "Threshold 3 Violation",
                 "Threshold 4 Violation"]
    levels = ["Critical", "Major", "Minor", "Warning", "None"]
    unit = ["Configuration Modified", "Hardware Failure", "Configuration Error", "Online", "Offline", "New Device",
            "Fan Failure", "Health Status"]
    card = ["Configuration Modified", "Hardware Failure", "Configuration Error", "Communications Failure",
            "Calibration Required"]
    port = ["Configuration Modified", "Threshold Enabled/Disabled"] + violation + \
        ["Threshold Interval Violation", "Measurement Overrange"]
    modem = ["Configuration Modified", "Communications Failure"]
    for k, names in enumerate([unit, card, port, modem]):
        c.table([[e, levels[(i + k) % 5]] for i, e in enumerate(names)])
    c.write("27-alarms", "PublishReport", 27)


def unit_report():
    c = Calls("Device/Port Configuration Report")
    c.header(STAMP + "  " + LONG_TITLE)
    c.table([["QNB Hub Nord 01 \u2013 Rack 3", "M\u00fchlenweg 12, Headend Nord"]])
    c.table([["ID Number:", "1048576"]])
    c.table([["Model Number:", "QNB-4000", "SBC Model Number:", "MVME5500"],
             ["Serial No:", "QSN-0043817", "SBC Flash:", "64 MB"],
             ["Calibration Date:", "06/30/26", "SBC RAM:", "512 MB"],
             ["Firmware Rev:", "4.2.1", "Boot Firmware Rev:", "1.9.3"]])
    c.table([["1", "40960 MB", "12288 MB", "28672 MB"], ["2", "40960 MB", "2048 MB", "38912 MB"]])
    names = ["MVME5500", "JBN2", "Empty", "JBN3", "JBN2", "Empty", "Empty", "JBN1", "Empty", "JBN3", "Empty",
             "Empty", "Empty", "Empty", "JBN2", "Empty"]
    c.table([[x for s in (r, r + 4, r + 8, r + 12) for x in ("%d" % s, names[s])] for r in range(4)])
    c.table([["IP Address:", "10.20.30.41"]])
    c.table([["Created:", "03/14/25 09:12:44"], ["Last Changed Date:", "12/18/26 16:05:31"],
             ["Last Changed By:", "j.oberee"]])
    c.table([["Alarm State:", "Critical"], ["Device:", "Enabled"], ["Alarms:", "Enabled"],
             ["Threshold Checking:", "Enabled"]])
    c.text(NOTES)
    c.write("28-unit", "PublishReport", 28)


def plan_report():
    c = Calls("Monitoring Plan Report")
    c.header(STAMP + "  Monitoring Plan Report")
    c.table([["Port:", "Node M\u00fchlenweg 12 Return Port 3"], ["Location:", "Verteiler S\u00fcd, Schrank 4"],
             ["Plan Version:", "3.12"], ["Last Changed:", "12/18/26 16:05:31"], ["Created By:", "j.oberee"],
             ["Last Changed By:", "m.koenig"], ["Number of Frequencies:", "250"]])
    rows = [["Freq \\n MHz", "Dwell \\n uS", "Det \\n Mode", "RBW \\n KHz", "VBW \\n KHz", "T1  \\n dBmV",
             "T2 * \\n dBmV", "T3  \\n dBmV", "T4  \\n dBmV", "IT * \\n dBmV"]]
    rbw = ["1000", "300", "30"]
    vbw = ["1000", "300", "100", "30", "10"]

    def limit(i, k):
        if (i + k) % 5 == 0:
            return "------"
        return ("<%+0.1f" if (i + k) % 2 else ">%+0.1f") % (((i * 7 + k * 3) % 120) / 2.0 - 25)

    for i in range(250):
        rows.append(["%0.3f" % (5 + i * 0.18), "%d" % (100 * (1 + i % 9)), "MAX" if i % 3 else "MIN", rbw[i % 3],
                     vbw[i % 5]] + [limit(i, k) for k in range(5)])
    c.table(rows)
    c.write("29-plan-250", "PublishReport", 29)


def events_report():
    c = Calls("Event Report")
    c.header(STAMP + "  Events Report")
    c.table([["Times Included:", "From 12/18/26 00:00 to 12/19/26 21:45"],
             ["Sources Included:", "QNB Hub Nord 01 \u2013 Rack 3 and everything below it"],
             ["Event Types:", "Alarms, Configuration Changes, Logins, Firmware"]])
    types = ["Alarm Raised", "Configuration Modified", "User Login", "Alarm Cleared", "Firmware Download"]
    c.table([[types[i % 5], "Hub Nord 01 / Slot %d / Port %d" % (1 + i % 15, 1 + i % 8),
              "12/19/26 %02d:%02d:%02d" % (i % 24, (i * 7) % 60, (i * 11) % 60), "%d" % (880400 + i)]
             for i in range(40)])
    c.write("30-events", "JustPrint", 30)


def modem_report():
    c = Calls("Device/Port Configuration Report")
    c.header(STAMP + "  Device Report: Corrant Modem")
    c.text("Corrant Modem Nord 1")
    c.table([["Location:", "QNB Hub Nord 01 \u2013 Rack 3"], [" ", "M\u00fchlenweg 12, Headend Nord"],
             ["ID Number:", "1048600"]])
    c.table([["Model Number:", "ZDA-2000"], ["Serial Number:", "MSN-77810"], ["Firmware Rev:", "3.14.2"]])
    c.table([["Created:", "03/14/25 09:12:44"], ["Last Changed Date:", "12/18/26 16:05:31"],
             ["Last Changed By:", "j.oberee"]])
    c.table([["Alarm State:", "Warning"], ["Device:", "Enabled"], ["Alarms:", "Disabled"],
             ["Broadcast:", "Enabled"]])
    c.text(NOTES)
    c.write("31-modem", "PublishReport", 31)


def card_report():
    c = Calls("Device/Port Configuration Report")
    c.header(STAMP + "  Device Report:JBN Card")
    c.text("Return Card Nord-5")
    c.table([["Location:", "QNB Hub Nord 01 \u2013 Rack 3"], [" ", "M\u00fchlenweg 12, Headend Nord"],
             [" ", "Slot 5"], ["ID Number:", "1048590"]])
    c.table([["Model Number:", "JBN3"], ["Serial No:", "CSN-105"], ["Calibration Date:", "06/30/26"],
             ["Calibration Due:", "06/30/27"], ["Card Firmware Rev:", "5.0.3"], ["DSP Firmware Rev:", "2.1.7"],
             ["DEMOD Firmware Rev:", "1.4.0"], ["FPGA Firmware Rev:", "0x2A17"],
             ["Frequency Range:", "5.000 - 65.000 MHz"]])
    c.table([["Created:", "03/14/25 09:12:44"], ["Last Changed Date:", "12/18/26 16:05:31"],
             ["Last Changed By:", "j.oberee"]])
    c.table([["Alarm State:", "No Alarm"], ["Device:", "Enabled"], ["Alarms:", "Enabled"],
             ["Threshold Checking:", "Enabled"]])
    c.text(NOTES)
    c.write("31-card", "PublishReport", 31)


def demod_report(two):
    c = Calls("Lumivex Analyzer")
    c.header(STAMP + "  Lumivex Analyzer", " ")
    c.table([["JBN 5 Port 3", "Verteiler S\u00fcd, Schrank 4"]])
    c.image("constellation-1.png")
    if two:
        c.image("constellation-2.png")
    c.image("strip.png")
    c.table([["MER (dB)", " "], ["\tAvg:", "32.4"], ["\tMax:", "35.1"], ["\tMin:", "28.9"],
             ["Level (dBmV):", " "], ["\tAvg:", "4.2"], ["\tMax:", "6.0"], ["\tMin:", "1.7"],
             ["Marker", " "], ["\tTime:", "21:39:58"], ["\tMER (dB):", "33.0"], ["\tLevel (dBmV):", "4.4"],
             ["\tSymbols:", "1024"]])
    c.table([["Time:", "12/19/26 21:40"], ["Level Units:", "dBmV"], ["Symbol Rate:", "5.12"],
             ["Frequency:", "29.500"], ["Test Point Compensation:", "20.0 dB"], ["Total Packets:", "200"],
             ["Filtered Packets:", "50 (25%)"]])
    c.table([["ID Number:", "1048577"], ["Physical Location:", "Verteiler S\u00fcd, Schrank 4"],
             ["", "M\u00fchlenweg 12, Headend Nord"], ["", "Slot 5"], ["", "Port 3"]])
    c.write("33-two-modes" if two else "32-one-mode", "PublishReport", 33 if two else 32)


system_report([], "20-no-units")
system_report(UNITS, "20-three-units")
port_report()
fap_report()
history_report(0, "24-summary")
history_report(2, "25-detail")
history_report(3, "25-24hour")
live_report("26-live", "Monitoring View")
live_report("26-3d-fat", "3D Monitoring View")
alarms_report()
unit_report()
plan_report()
events_report()
modem_report()
card_report()
demod_report(False)
demod_report(True)


def write_png(name, width, height, pixel):
    """A small RGB PNG from pixel(x, y) -> (r, g, b): the charts the viewers would have drawn."""
    import struct
    import zlib
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


def frame(width, height, inside):
    def pixel(x, y):
        if (x in (40, width - 10) and 10 <= y <= height - 30) or (y in (10, height - 30) and 40 <= x <= width - 10):
            return (0, 0, 0)
        if 40 < x < width - 10 and 10 < y < height - 30:
            return inside(x - 40, y - 10, width - 50, height - 40)
        return (255, 255, 255)
    return pixel


def trace(w, h, colour):
    import math

    def inside(x, y, cw, ch):
        level = ch * (0.55 + 0.25 * math.sin(x / 23.0) * math.cos(x / 71.0))
        if abs(y - level) < 1.5:
            return colour
        if y % 40 == 0 or x % 60 == 0:
            return (220, 220, 220)
        return (255, 255, 255)
    return inside


def constellation(colour):
    def inside(x, y, cw, ch):
        for i in range(4):
            for j in range(4):
                cx, cy = cw * (i + 0.5) / 4, ch * (j + 0.5) / 4
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if d < 9 and (x * 7 + y * 13) % 5 < 3:
                    return colour
        return (255, 255, 255)
    return inside


def surface(x, y, cw, ch):
    import math
    v = round(6 * (0.5 + 0.5 * math.sin(x / 40.0) * math.cos(y / 30.0))) / 6.0  # contour bands
    return (int(40 + 200 * v), int(80 + 100 * (1 - v)), int(220 - 180 * v))


write_png("trace.png", 600, 440, frame(600, 440, trace(600, 440, (200, 30, 30))))
write_png("history.png", 640, 450, frame(640, 450, trace(640, 450, (30, 90, 200))))
write_png("surface.png", 600, 400, frame(600, 400, surface))
write_png("constellation-1.png", 320, 320, frame(320, 320, constellation((20, 120, 40))))
write_png("constellation-2.png", 320, 320, frame(320, 320, constellation((150, 40, 160))))
write_png("strip.png", 600, 200, frame(600, 200, trace(600, 200, (200, 120, 0))))
