#!/usr/bin/env python3
"""Writes x86-64 assembly that stands in for a shared library until its first call.

    lazy-stubs.py --library PATH --name NAME --output FILE.S [--nm nm] [--objdump objdump]

For every function the library exports (nm types T, W and i; data is left out, so a program that
uses a data symbol of the library fails to link), the output defines a hidden symbol of the same
name that jumps through a table slot. Each slot starts at an entry that hands the slot's index and
the library's record to tq_lazy_trampoline (lazyload/LazyTrampoline.S), which opens the library by
its SONAME, looks the name up, fills the slot and goes on into the real function. The record is
the LazyLibrary of lazyload/LazyLibrary.h; keep the two in step.
"""

import argparse
import re
import subprocess
import sys


def run(args):
    try:
        return subprocess.run(args, check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit(f"lazy-stubs.py: {' '.join(args)} failed: {error}")


def soname_of(objdump, library):
    for line in run([objdump, "-p", library]).splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] == "SONAME":
            return fields[1]
    sys.exit(f"lazy-stubs.py: {library} names no SONAME")


def functions_of(nm, library):
    names = set()
    for line in run([nm, "-D", "--defined-only", library]).splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] not in ("T", "W", "i"):
            continue
        # A versioned export reads "name@@VERSION" (default) or "name@VERSION" (older); dlsym()
        # without a version finds the default, which is the one a normal link binds to.
        name = fields[2].split("@", 1)[0]
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            names.add(name)
    if not names:
        sys.exit(f"lazy-stubs.py: {library} exports no function")
    return sorted(names)


def assembly(name, soname, functions):
    record = f"tq_lazy_{name}"
    out = [
        f"/* Stand-ins for the functions of {soname}, written by tools/lazy-stubs.py. Do not edit. */",
        "",
        '\t.section .rodata.tq_lazy_names,"a",@progbits',
        ".Lsoname:",
        f'\t.asciz "{soname}"',
        ".Lnames:",
    ]
    for index, function in enumerate(functions):
        out.append(f'.Lname{index}:\t.asciz "{function}"')
    out += ["\t.balign 4", ".Loffsets:"]
    out += [f"\t.long .Lname{index} - .Lnames" for index in range(len(functions))]
    out += [
        "",
        "\t.data",
        "\t.balign 8",
        "/* The slot of each function: its entry below until the first call, then the real function. */",
        ".Ltable:",
    ]
    out += [f"\t.quad .Lentry{index}" for index in range(len(functions))]
    out += [
        "/* struct LazyLibrary */",
        "\t.balign 8",
        f"\t.type {record}, @object",
        f"\t.size {record}, 48",
        f"{record}:",
        "\t.quad .Lsoname",
        "\t.quad .Lnames",
        "\t.quad .Loffsets",
        "\t.quad .Ltable",
        f"\t.quad {len(functions)}",
        "\t.quad 0",
        "",
        "\t.text",
        "/* Every instruction from here to the first .cfi_endproc is a jump taken at function entry,",
        " * so one frame description (return address at the stack pointer) covers all of them. */",
        "\t.balign 16",
        "\t.cfi_startproc",
    ]
    for index, function in enumerate(functions):
        out += [
            f"\t.globl {function}",
            f"\t.hidden {function}",
            f"\t.type {function}, @function",
            f"{function}:",
            f"\tjmp *.Ltable+{8 * index}(%rip)",
            f"\t.size {function}, .-{function}",
        ]
    out += ["\t.cfi_endproc", "", "\t.cfi_startproc"]
    for index in range(len(functions)):
        out += [f".Lentry{index}:", f"\tmovl ${index}, %r10d", "\tjmp .Lload"]
    out += [
        ".Lload:",
        f"\tleaq {record}(%rip), %r11",
        "\tjmp tq_lazy_trampoline",
        "\t.cfi_endproc",
        "",
        '\t.section .note.GNU-stack,"",@progbits',
        "",
    ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="the shared library to stand in for")
    parser.add_argument("--name", required=True, help="short name: the record is tq_lazy_<name>")
    parser.add_argument("--output", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--objdump", default="objdump")
    args = parser.parse_args()
    if not re.fullmatch(r"[A-Za-z0-9_]+", args.name):
        sys.exit(f"lazy-stubs.py: bad name {args.name!r}")
    soname = soname_of(args.objdump, args.library)
    if not re.fullmatch(r"[A-Za-z0-9_.+-]+", soname):
        sys.exit(f"lazy-stubs.py: odd SONAME {soname!r} in {args.library}")
    text = assembly(args.name, soname, functions_of(args.nm, args.library))
    with open(args.output, "w", encoding="ascii") as file:
        file.write(text)


if __name__ == "__main__":
    main()
