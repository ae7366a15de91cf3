#!/usr/bin/env python3
"""Every function metrics.exe imports, at start or delay-loaded, against the reviewed list of functions
Windows 7 exports (tests/imports/windows7-imports.txt).

The Windows headers are read for Windows 7 (src/common/win32.h), but a declaration the MinGW-w64 headers
do not guard by version, or one written by hand, still links, and such a call stops the program from
starting on Windows 7 ("entry point not found") or, delay-loaded, ends it when the call is first made.
The import tables are what the loader resolves, so they are what is checked here: read from the image
itself, not from a tool's listing, so that the delay-load table is read as surely as the other.

  windows7_imports.py LIST PROGRAM.exe [--delay-loaded advapi32.dll,user32.dll,...]
"""
import argparse
import re
import struct
import sys

# Well-known functions that came after Windows 7, with the Windows that brought each: named in the
# message when one appears, whatever the list says.
NEWER_THAN_WINDOWS_7 = {
    "kernel32.dll": {
        "GetSystemTimePreciseAsFileTime": "Windows 8",
        "GetTempPath2W": "Windows 11",
        "GetTempPath2A": "Windows 11",
        "CreateFile2": "Windows 8",
        "GetCurrentThreadStackLimits": "Windows 8",
        "GetOverlappedResultEx": "Windows 8",
        "GetProcessInformation": "Windows 8",
        "SetProcessInformation": "Windows 8",
        "GetProcessMitigationPolicy": "Windows 8",
        "SetProcessMitigationPolicy": "Windows 8",
        "GetFirmwareType": "Windows 8",
        "PrefetchVirtualMemory": "Windows 8",
        "InitializeSynchronizationBarrier": "Windows 8",
        "EnterSynchronizationBarrier": "Windows 8",
        "WaitOnAddress": "Windows 8",
        "WakeByAddressSingle": "Windows 8",
        "WakeByAddressAll": "Windows 8",
        "GetSystemCpuSetInformation": "Windows 10",
        "SetThreadDescription": "Windows 10 1607",
        "GetThreadDescription": "Windows 10 1607",
        "QueryInterruptTime": "Windows 10",
        "QueryUnbiasedInterruptTimePrecise": "Windows 10",
        "VirtualAlloc2": "Windows 10",
        "MapViewOfFile3": "Windows 10",
        "CreateFileMappingFromApp": "Windows 8",
        "GetPackageFamilyName": "Windows 8",
        "GetCurrentPackageId": "Windows 8",
    },
    "user32.dll": {
        "GetDpiForWindow": "Windows 10 1607",
        "GetDpiForSystem": "Windows 10 1607",
        "SetThreadDpiAwarenessContext": "Windows 10 1607",
        "SetProcessDpiAwarenessContext": "Windows 10 1703",
        "EnableNonClientDpiScaling": "Windows 10 1607",
        "GetPointerInfo": "Windows 8",
        "GetPointerType": "Windows 8",
    },
    "advapi32.dll": {
        "CreateAppContainerProfile": "Windows 8",
        "GetAppContainerNamedObjectPath": "Windows 8",
    },
    "ws2_32.dll": {
        "GetAddrInfoExCancel": "Windows 8",
        "GetAddrInfoExOverlappedResult": "Windows 8",
    },
    "userenv.dll": {
        "CreateAppContainerProfile": "Windows 8",
        "DeleteAppContainerProfile": "Windows 8",
    },
}


def read_list(path):
    """{library: {function}} from lines "library function"; "#" starts a comment."""
    allowed = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 2:
            sys.exit(f"{path}:{number}: expected \"library function\", got {line!r}")
        allowed.setdefault(fields[0].lower(), set()).add(fields[1])
    return allowed


class Image:
    """A PE32+ image's sections, enough to follow relative addresses to bytes."""

    def __init__(self, path):
        self.data = open(path, "rb").read()
        (pe_at,) = struct.unpack_from("<I", self.data, 0x3C)
        if self.data[pe_at:pe_at + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe_at + 6)
        optional_at = pe_at + 24
        (magic,) = struct.unpack_from("<H", self.data, optional_at)
        if magic != 0x20B:
            raise ValueError(f"{path}: not a 64-bit (PE32+) image")
        (self.image_base,) = struct.unpack_from("<Q", self.data, optional_at + 24)
        (directories,) = struct.unpack_from("<I", self.data, optional_at + 108)
        self.directories = [struct.unpack_from("<II", self.data, optional_at + 112 + 8 * i)
                            for i in range(directories)]
        table_at = optional_at + optional_size
        self.sections = []
        for i in range(sections):
            virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", self.data, table_at + 40 * i + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_at, raw_size))

    def offset(self, rva):
        for address, size, raw_at, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise ValueError(f"address {rva:#x} lies past its section's bytes in the file")
                return raw_at + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def names(self, table_rva):
        """The names of a thunk table: "#N" for an import by ordinal."""
        names = []
        at = self.offset(table_rva)
        while True:
            (thunk,) = struct.unpack_from("<Q", self.data, at)
            if thunk == 0:
                return names
            names.append(f"#{thunk & 0xFFFF}" if thunk >> 63 else self.string((thunk & 0x7FFFFFFF) + 2))
            at += 8

    def delay_descriptor(self, at):
        """(library, name table address) of a delay-load descriptor at file offset `at`, or None where
        the bytes there are not one."""
        if at + 32 > len(self.data):
            return None
        attributes, name, module, address_table, lookup = struct.unpack_from("<IIIII", self.data, at)
        # Attributes 1: the fields are offsets from the image base (the old form's 32-bit addresses
        # cannot reach a 64-bit image).
        if attributes != 1:
            return None
        try:
            library = self.string(name)
            self.offset(module)
            self.offset(address_table)
            functions = self.names(lookup)
        except (ValueError, UnicodeDecodeError, struct.error):
            return None
        if not re.fullmatch(r"[A-Za-z0-9_.-]+\.dll", library, re.IGNORECASE) or not functions:
            return None
        if not all(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_@?$]*|#[0-9]+", f) for f in functions):
            return None
        return library.lower(), lookup

    def delay_descriptors_at(self, rva):
        """The descriptors of the delay-load table the image's directory names."""
        found, at = [], self.offset(rva)
        while struct.unpack_from("<I", self.data, at + 4)[0] != 0:
            descriptor = self.delay_descriptor(at)
            if descriptor is None:
                raise ValueError(f"the delay-load table holds something else at {at:#x}")
            found.append(descriptor)
            at += 32
        return found

    def delay_descriptors(self):
        """The delay-load descriptors anywhere in the image. The GNU linker leaves the directory entry
        empty and dlltool's delay-import libraries put each descriptor in the code section, so every
        aligned place is tried: a descriptor must name a library, and lead to a handle slot, an address
        table and a table of names that all lie in the image's sections."""
        found = []
        for address, size, raw_at, raw_size in self.sections:
            for at in range(raw_at, raw_at + raw_size - 31, 4):
                if self.data[at:at + 4] != b"\1\0\0\0":
                    continue
                descriptor = self.delay_descriptor(at)
                if descriptor is not None:
                    found.append(descriptor)
        return found

    def imports(self):
        """[(library, function, "start" or "delay-loaded")] from both import tables."""
        found = []
        rva, size = self.directories[1] if len(self.directories) > 1 else (0, 0)
        if rva:
            at = self.offset(rva)
            while True:
                lookup, _, _, name, address = struct.unpack_from("<IIIII", self.data, at)
                if name == 0:
                    break
                library = self.string(name).lower()
                found += [(library, f, "start") for f in self.names(lookup or address)]
                at += 20
        rva, size = self.directories[13] if len(self.directories) > 13 else (0, 0)
        for library, lookup in (self.delay_descriptors_at(rva) if rva else self.delay_descriptors()):
            found += [(library, f, "delay-loaded") for f in self.names(lookup)]
        return found


def main():
    arguments = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    arguments.add_argument("list", help="the reviewed list: lines \"library function\"")
    arguments.add_argument("program", help="the image whose imports are checked")
    arguments.add_argument("--delay-loaded", default="",
                           help="libraries, comma-separated, the program must delay-load: each must be found")
    options = arguments.parse_args()
    allowed = read_list(options.list)
    failures = []
    for library, functions in NEWER_THAN_WINDOWS_7.items():
        for function in sorted(functions.keys() & allowed.get(library, set())):
            failures.append(f"{options.list} lists {library} {function}, which came with "
                            f"{functions[function]}: take it out")
    imports = sorted(set(Image(options.program).imports()))
    if not imports:
        failures.append(f"{options.program}: no imports found: the tables were not read")
    delay_loaded = {library for library, _, when in imports if when == "delay-loaded"}
    for library in filter(None, options.delay_loaded.lower().split(",")):
        if library not in delay_loaded:
            failures.append(f"{options.program}: no delay-load table of {library} found, so its functions "
                            "went unchecked")
    for library, function, when in imports:
        newer = NEWER_THAN_WINDOWS_7.get(library, {}).get(function)
        if newer:
            failures.append(f"{options.program} imports {library} {function} ({when}), which came with {newer}: "
                            "Windows 7 cannot load it")
        elif function not in allowed.get(library, set()):
            failures.append(f"{options.program} imports {library} {function} ({when}), which is not in "
                            f"{options.list}: if Windows 7's {library} exports it (its documentation's "
                            "\"Minimum supported client\"), add it there")
    print(f"{options.program}: {len(imports)} imported functions from "
          f"{len({library for library, _, _ in imports})} libraries, {len(delay_loaded)} of them delay-loaded")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
