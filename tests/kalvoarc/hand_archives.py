"""Small archives built by hand for the comparison with lhasa: the name
variants and the generic OS variants that real archivers write, which no
archiver at hand writes on request. Headers are laid out byte by byte; the
compressed stream is one that jlha wrote (a fixture), re-wrapped.

    archives(fixtures_dir) -> [(file name, archive bytes)]
"""
import struct

DOS_STAMP = (45 << 9 | 1 << 5 | 1) << 16 | 12 << 11  # 2025-01-01 12:00:00


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class Stream:
    """A member's data: stored bytes, or a packed stream with its sizes."""

    def __init__(self, data, method=b"-lh0-", original=None, crc=None):
        self.data = data
        self.method = method
        self.original = len(data) if original is None else original
        self.crc = crc16(data) if crc is None else crc

    @staticmethod
    def stored(data):
        return Stream(data)


def chain(records):
    """(first record's size, the records each ending in the next one's size)."""
    sizes = [3 + len(body) for _, body in records] + [0]
    out = b""
    for i, (kind, body) in enumerate(records):
        out += bytes([kind]) + body + struct.pack("<H", sizes[i + 1])
    return sizes[0], out


def level0(name, stream, attribute=0x20):
    header = (stream.method +
              struct.pack("<IIIBBB", len(stream.data), stream.original, DOS_STAMP, attribute, 0,
                          len(name)) + name + struct.pack("<H", stream.crc))
    return bytes([len(header), sum(header) & 0xFF]) + header + stream.data


def level1(name, stream, os_id=b"U", records=(), attribute=0x20):
    first, extended = chain(list(records))
    header = (stream.method +
              struct.pack("<IIIBBB", len(stream.data) + len(extended), stream.original,
                          DOS_STAMP, attribute, 1, len(name)) + name +
              struct.pack("<H", stream.crc) + os_id + struct.pack("<H", first))
    return bytes([len(header), sum(header) & 0xFF]) + header + extended + stream.data


def level2(name, stream, os_id=b"U", records=(), unix_time=1700000000):
    # The header CRC record comes first; its CRC covers the whole header.
    first, extended = chain([(0x00, b"\0\0"), (0x01, name)] + list(records))
    total = 26 + len(extended)
    padding = b"\0" if total % 256 == 0 else b""  # a low size byte of 0 would end the archive
    header = bytearray(
        struct.pack("<H", total + len(padding)) + stream.method +
        struct.pack("<IIIBBH", len(stream.data), stream.original, unix_time, 0x20, 2,
                    stream.crc) + os_id + struct.pack("<H", first) + extended + padding)
    struct.pack_into("<H", header, 27, crc16(header))
    return bytes(header) + stream.data


def jlha_stream(fixtures):
    """The second member of a jlha "-lh5-" fixture: its packed bytes and sizes."""
    with open(f"{fixtures}/methods/jlha-lh5-level0.lzh", "rb") as f:
        data = f.read()
    position = 0
    for _ in range(2):
        size, name_length = data[position], data[position + 21]
        packed, original = struct.unpack_from("<II", data, position + 7)
        crc, = struct.unpack_from("<H", data, position + 22 + name_length)
        start = position + 2 + size
        member = Stream(data[start:start + packed], b"-lh5-", original, crc)
        position = start + packed
    return member


def separator_archives():
    one = Stream.stored(b"1\n")
    return [
        ("names-level0.lzh", level0(b"BACK\\SLASH.TXT", one) + level0(b"FOR/WARD.TXT", one) +
         level0(b"DIR\xffFILE.TXT", one) + level0(b"\x95\x5c\\SJIS.TXT", one)),
        ("names-level1.lzh", level1(b"dir/file.txt", one) + level1(b"dir\xfffile.txt", one) +
         level1(b"\x95\x5c\\sjis.txt", one) +
         level1(b"", one, records=[(0x01, b"a/b.txt")]) +
         level1(b"f.txt", one, records=[(0x02, b"top\xffsub/deeper\xff")])),
        ("names-level2.lzh", level2(b"a\xffb.txt", one) + level2(b"c/d.txt", one) +
         level2(b"e.txt", one, records=[(0x02, b"x/y\xff")])),
        ("names-backslash-records.lzh", level2(b"\x95\x5csjis.txt", one) +
         level2(b"e.txt", one, records=[(0x02, b"x\\y\xff")]) +
         level1(b"", one, records=[(0x01, b"p\\q.txt")]) +
         level1(b"f.txt", one, records=[(0x02, b"m\\n\xff")])),
    ]


def os_variant_archives(fixtures):
    """Level 1 under each OS id: a packed file in a directory record's
    directory, with Unix mode and time, and a directory entry."""
    stream = jlha_stream(fixtures)
    empty = Stream.stored(b"")
    empty.method = b"-lhd-"
    out = []
    for os_id in b"MUAwK2Jm9":
        file_records = [(0x02, b"Sub\xffDeep\xff"), (0x50, struct.pack("<H", 0o100640)),
                        (0x54, struct.pack("<I", 1234567890))]
        directory_records = [(0x02, b"Empty\xff"), (0x50, struct.pack("<H", 0o40750)),
                             (0x54, struct.pack("<I", 1000000000))]
        archive = (level1(b"Hex.Txt", stream, bytes([os_id]), file_records) +
                   level1(b"", empty, bytes([os_id]), directory_records, attribute=0x10))
        out.append((f"os-{os_id:02x}.lzh", archive))
    return out


def archives(fixtures):
    return [(name, data + b"\0")
            for name, data in separator_archives() + os_variant_archives(fixtures)]
