"""Reads the headers of a PE file: names the fields where two builds differ, tells a signed file."""
import struct
import sys

DIRECTORY_NAMES = ["export table", "import table", "resource table", "exception table",
                   "certificate table", "base relocation table", "debug directory", "architecture",
                   "global pointer", "TLS table", "load configuration", "bound import",
                   "import address table", "delay import", "CLR header", "reserved"]
CERTIFICATE_TABLE = 4

# (offset in the COFF file header, size, name)
FILE_HEADER_FIELDS = [(0, 2, "Machine"), (2, 2, "NumberOfSections"), (4, 4, "TimeDateStamp"),
                      (8, 4, "PointerToSymbolTable"), (12, 4, "NumberOfSymbols"),
                      (16, 2, "SizeOfOptionalHeader"), (18, 2, "Characteristics")]
# Offsets in the optional header of a PE32 (32-bit) image, up to the data directories.
OPTIONAL_HEADER_FIELDS = [
    (0, 2, "Magic"), (2, 1, "MajorLinkerVersion"), (3, 1, "MinorLinkerVersion"),
    (4, 4, "SizeOfCode"), (8, 4, "SizeOfInitializedData"), (12, 4, "SizeOfUninitializedData"),
    (16, 4, "AddressOfEntryPoint"), (20, 4, "BaseOfCode"), (24, 4, "BaseOfData"),
    (28, 4, "ImageBase"), (32, 4, "SectionAlignment"), (36, 4, "FileAlignment"),
    (40, 2, "MajorOperatingSystemVersion"), (42, 2, "MinorOperatingSystemVersion"),
    (44, 2, "MajorImageVersion"), (46, 2, "MinorImageVersion"),
    (48, 2, "MajorSubsystemVersion"), (50, 2, "MinorSubsystemVersion"),
    (52, 4, "Win32VersionValue"), (56, 4, "SizeOfImage"), (60, 4, "SizeOfHeaders"),
    (64, 4, "CheckSum"), (68, 2, "Subsystem"), (70, 2, "DllCharacteristics"),
    (72, 4, "SizeOfStackReserve"), (76, 4, "SizeOfStackCommit"), (80, 4, "SizeOfHeapReserve"),
    (84, 4, "SizeOfHeapCommit"), (88, 4, "LoaderFlags"), (92, 4, "NumberOfRvaAndSizes")]
DATA_DIRECTORIES_OFFSET = 96


class Layout:
    """Where each header field and section of one PE file lies: a list of (start, end, name)."""

    def __init__(self, data):
        try:
            self._read(data)
        except struct.error:
            raise ValueError("not a PE file (headers cut short)") from None

    def _read(self, data):
        self.regions = []
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise ValueError("not a PE file (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file (no PE signature)")
        self.regions.append((0, pe, "DOS header and stub"))
        self.regions.append((pe, pe + 4, "PE signature"))
        coff = pe + 4
        self._add_fields(coff, FILE_HEADER_FIELDS, "file header")
        sections, optional_size = struct.unpack_from("<H", data, coff + 2)[0], \
            struct.unpack_from("<H", data, coff + 16)[0]
        optional = coff + 20
        self._add_fields(optional, OPTIONAL_HEADER_FIELDS, "optional header")
        self.directories = []
        for index in range((optional_size - DATA_DIRECTORIES_OFFSET) // 8):
            start = optional + DATA_DIRECTORIES_OFFSET + 8 * index
            name = DIRECTORY_NAMES[index] if index < len(DIRECTORY_NAMES) else "directory %d" % index
            self.regions.append((start, start + 8, "data directory: " + name))
            self.directories.append(struct.unpack_from("<II", data, start))
        table = optional + optional_size
        for index in range(sections):
            start = table + 40 * index
            name = data[start:start + 8].rstrip(b"\0").decode("latin-1")
            self.regions.append((start, start + 40, "section header " + name))
            size, pointer = struct.unpack_from("<II", data, start + 16)
            if size:
                self.regions.append((pointer, pointer + size, "section " + name))
        certificate_start, certificate_size = self.certificate_table()
        if certificate_size:
            # The certificate table's "address" is a file offset, not an RVA.
            self.regions.append((certificate_start, certificate_start + certificate_size,
                                 "certificate table (signature)"))

    def _add_fields(self, base, fields, part):
        for offset, size, name in fields:
            self.regions.append((base + offset, base + offset + size, part + " " + name))

    def certificate_table(self):
        if len(self.directories) > CERTIFICATE_TABLE:
            return self.directories[CERTIFICATE_TABLE]
        return (0, 0)

    def name_of(self, offset):
        """The header field at offset, or the section and the offset within it."""
        for start, end, name in self.regions:
            if start <= offset < end:
                return name if name.startswith(("file", "optional", "data", "PE")) \
                    else "%s +0x%x" % (name, offset - start)
        return "outside every header and section"


def differences(a, b, limit=20):
    """Lines that say where a and b differ, by PE field where both are PE files."""
    lines = []
    if len(a) != len(b):
        lines.append("sizes differ: %d and %d bytes" % (len(a), len(b)))
    try:
        layout = Layout(a)
    except ValueError as error:
        layout = None
        lines.append(str(error) + ": offsets only")
    shown = {}
    for offset in range(min(len(a), len(b))):
        if a[offset] == b[offset]:
            continue
        where = layout.name_of(offset) if layout else "offset"
        field = where.split(" +0x")[0]
        if field in shown:
            shown[field] += 1
            continue
        shown[field] = 1
        if len(shown) > limit:
            lines.append("... and more")
            break
        lines.append("0x%08x %-45s %02x != %02x" % (offset, where, a[offset], b[offset]))
    for field, count in shown.items():
        if count > 1:
            lines.append("%s: %d bytes differ in all" % (field, count))
    return lines


def is_signed(data):
    return Layout(data).certificate_table()[1] != 0


def main(argv):
    if len(argv) == 4 and argv[1] == "diff":
        a, b = (open(path, "rb").read() for path in argv[2:])
        found = differences(a, b)
        print("\n".join(found) if found else "identical")
        return 1 if found else 0
    if len(argv) == 3 and argv[1] == "signed":
        try:
            return 0 if is_signed(open(argv[2], "rb").read()) else 1
        except ValueError:
            return 1
    sys.stderr.write("usage: pe.py diff FILE FILE | pe.py signed FILE\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
