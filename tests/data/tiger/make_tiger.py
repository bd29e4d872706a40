#!/usr/bin/python3
"""Writes a made-up county as TIGER/Line 2002 record files (version 1002).

Usage: make_tiger.py OUTDIR [BASENAME]

Files: BASENAME.RT1 (228-character records), .RT2 (208), .RTC (122) and .RTZ
(26), CR LF line ends, laid out column by column from the published record
layout of the 2002 release (columns 1-based, inclusive). BASENAME defaults to
TGR44999 (state 44, county 999), the form the Census names its files in.
"""
import os
import sys

VERSION = "1002"


class Record:
    def __init__(self, length):
        self.chars = [" "] * length

    def put(self, first, last, text, right=False):
        width = last - first + 1
        text = str(text)
        assert len(text) <= width, (first, last, text)
        text = text.rjust(width) if right else text.ljust(width)
        self.chars[first - 1:last] = list(text)

    def text(self):
        return "".join(self.chars)


def lon(v):  # 10 characters, signed millionths of a degree
    n = round(v * 1000000)
    return ("+" if n >= 0 else "-") + "%09d" % abs(n)


def lat(v):  # 9 characters
    n = round(v * 1000000)
    return ("+" if n >= 0 else "-") + "%08d" % abs(n)


def rt1(c):
    r = Record(228)
    r.put(1, 1, "1")
    r.put(2, 5, VERSION)
    r.put(6, 15, c["tlid"], right=True)
    r.put(16, 16, c.get("side1", " "))
    r.put(17, 17, c.get("source", "A"))
    r.put(18, 19, c.get("fedirp", ""))
    r.put(20, 49, c.get("fename", ""))
    r.put(50, 53, c.get("fetype", ""))
    r.put(54, 55, c.get("fedirs", ""))
    r.put(56, 58, c.get("cfcc", "A41"))
    r.put(59, 69, c.get("fraddl", ""), right=True)
    r.put(70, 80, c.get("toaddl", ""), right=True)
    r.put(81, 91, c.get("fraddr", ""), right=True)
    r.put(92, 102, c.get("toaddr", ""), right=True)
    r.put(103, 106, c.get("flags", "    "))
    r.put(107, 111, c.get("zipl", ""))
    r.put(112, 116, c.get("zipr", ""))
    r.put(117, 121, c.get("aianhhfpl", ""))
    r.put(122, 126, c.get("aianhhfpr", ""))
    r.put(127, 130, "    ")
    r.put(131, 132, "44")
    r.put(133, 134, "44")
    r.put(135, 137, "999")
    r.put(138, 140, "999")
    r.put(141, 145, c.get("cousubl", ""))
    r.put(146, 150, c.get("cousubr", ""))
    r.put(151, 160, "")
    r.put(161, 165, c.get("placel", ""))
    r.put(166, 170, c.get("placer", ""))
    r.put(171, 176, c.get("tractl", "000100"))
    r.put(177, 182, c.get("tractr", "000100"))
    r.put(183, 186, c.get("blockl", "1001"))
    r.put(187, 190, c.get("blockr", "1002"))
    (x1, y1), (x2, y2) = c["start"], c["end"]
    r.put(191, 200, lon(x1))
    r.put(201, 209, lat(y1))
    r.put(210, 219, lon(x2))
    r.put(220, 228, lat(y2))
    return r.text()


def rt2(tlid, seq, points):
    r = Record(208)
    r.put(1, 1, "2")
    r.put(2, 5, VERSION)
    r.put(6, 15, tlid, right=True)
    r.put(16, 18, seq, right=True)
    for i in range(10):
        x, y = points[i] if i < len(points) else (0, 0)
        col = 19 + 19 * i
        r.put(col, col + 9, lon(x))
        r.put(col + 10, col + 18, lat(y))
    return r.text()


def rtc(fips, entity, year, name):
    r = Record(122)
    r.put(1, 1, "C")
    r.put(2, 5, VERSION)
    r.put(6, 7, "44")
    r.put(8, 10, "999")
    r.put(11, 14, year)
    r.put(15, 19, fips)
    r.put(20, 21, "C1" if entity == "P" else "")
    r.put(25, 25, entity)
    r.put(63, 122, name)
    return r.text()


def rtz(tlid, seq, left, right):
    r = Record(26)
    r.put(1, 1, "Z")
    r.put(2, 5, VERSION)
    r.put(6, 15, tlid, right=True)
    r.put(16, 18, seq, right=True)
    r.put(19, 22, left)
    r.put(23, 26, right)
    return r.text()


# Three chains with shape points over two, one and no type 2 records, and a
# fourth sharing a place code with the first.
CHAINS = [
    dict(tlid=100001, fename="Main", fetype="St", fraddl="1", toaddl="99", fraddr="2", toaddr="100",
         zipl="02901", zipr="02903", placel="12345", placer="67890", cousubl="11111", cousubr="11111",
         start=(-71.412345, 41.823456), end=(-71.300001, 41.900002)),
    dict(tlid=100002, fedirp="N", fename="Oak", fetype="Ave", fedirs="E", flags="1 0 ", zipl="02904",
         placel="12345", start=(-71.300001, 41.900002), end=(-71.250000, 41.950000)),
    dict(tlid=100003, fename="River", fetype="Rd", cfcc="A31", placer="67890", zipr="02905",
         start=(-71.250000, 41.950000), end=(-71.100000, 42.000000)),
    dict(tlid=2147483000, fename="", cfcc="H11", start=(-71.0, 41.5), end=(-70.9, 41.6)),
]

SHAPE_POINTS = {
    # twelve points: ten in the first record, two in the second
    100001: [(-71.41 + 0.01 * i, 41.83 + 0.005 * i) for i in range(12)],
    100003: [(-71.2, 41.96), (-71.15, 41.97), (-71.12, 41.99)],
}

PLACES = [
    ("12345", "P", "1990", "Oldtown"),
    ("12345", "P", "2000", "Springfield"),
    ("67890", "P", "2000", "Shelbyville"),
    ("11111", "M", "2000", "Riverside Township"),
]

ZIPS = [
    (100001, 1, "1234", "5678"),
    (100001, 2, "9999", "9999"),
    (100002, 1, "0000", "0123"),
    (100003, 1, "0045", "0000"),
]


def write(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("ascii") + b"\r\n")


def main():
    out = sys.argv[1]
    base = sys.argv[2] if len(sys.argv) > 2 else "TGR44999"
    os.makedirs(out, exist_ok=True)
    p = os.path.join(out, base)
    write(p + ".RT1", [rt1(c) for c in CHAINS])
    rt2_lines = []
    for tlid, points in SHAPE_POINTS.items():
        for seq, i in enumerate(range(0, len(points), 10), start=1):
            rt2_lines.append(rt2(tlid, seq, points[i:i + 10]))
    write(p + ".RT2", rt2_lines)
    write(p + ".RTC", [rtc(*pl) for pl in PLACES])
    write(p + ".RTZ", [rtz(*z) for z in ZIPS])


if __name__ == "__main__":
    main()
