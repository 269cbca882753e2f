#!/usr/bin/env python3
"""Writes a copy of a UTF-8 C++ source whose non-ASCII characters in string literals are CP932 octal
escapes: what -fexec-charset=CP932 does natively, for compilers without that option (clang, Emscripten)."""
import re
import sys

source, target = sys.argv[1], sys.argv[2]
text = open(source, encoding="utf-8").read()


def escape(match):
    out = []
    for ch in match.group(0):
        if ord(ch) < 0x80:
            out.append(ch)
        else:
            out.extend("\\%03o" % b for b in ch.encode("cp932"))
    return "".join(out)


# String and character literals (escapes inside them kept as they are).
text = re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', escape, text)
open(target, "w", encoding="ascii").write(text)
