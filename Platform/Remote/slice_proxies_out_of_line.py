#!/usr/bin/env python3
"""Moves the bodies of the proxies' synchronous and callback operations out of a header of slice2cpp.

slice2cpp (C++11 mapping) defines every operation of a proxy class inline in the header, and each such body
instantiates Ice's _makePromiseOutgoing or _makeLamdaOutgoing (with its outgoing-call classes and std::function
types) for the operation. The compiler instantiates them in every unit that includes the header, whether or not
it calls the operation: in the largest units that is more than half of their template instantiation. This script
leaves the declarations in the header and writes the bodies into a source of their own, compiled once in the
type library (Platform/Remote/SliceLibrary.cmake). The template forms (opAsync<P>() returning a future) stay
inline, since they cannot be instantiated ahead; a unit that calls one instantiates what it calls.

Usage: slice_proxies_out_of_line.py HEADER OUT_SOURCE
"""

import os
import re
import sys

CLASS_RE = re.compile(r"^class (?:\w+ )?(\w+Prx) : public virtual ::Ice::Proxy<")
NAMESPACE_RE = re.compile(r"^namespace (\w+)$")
OUTGOING = ("_makePromiseOutgoing", "_makeLamdaOutgoing")


def fail(message):
    sys.stderr.write("slice_proxies_out_of_line: %s\n" % message)
    sys.exit(1)


def split_signature(text):
    """(before the name, the name, the parameter list without its parentheses, after it)."""
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            m = re.search(r"(\w+)\s*$", text[:i])
            if not m:
                fail("no name before the parameters in: %s" % text)
            start = m.start(1)
            level = 0
            for j in range(i, len(text)):
                if text[j] == "(":
                    level += 1
                elif text[j] == ")":
                    level -= 1
                    if level == 0:
                        return text[:start], m.group(1), text[i + 1 : j], text[j + 1 :]
            fail("unbalanced parameters in: %s" % text)
        i += 1
    fail("no parameters in: %s" % text)


def without_defaults(params):
    """The parameter list with its default arguments left out."""
    out = []
    depth = 0
    skipping = False
    i = 0
    while i < len(params):
        c = params[i]
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
        if depth == 0 and c == ",":
            skipping = False
        elif depth == 0 and c == "=" and not skipping:
            skipping = True
            while out and out[-1] == " ":
                out.pop()
            i += 1
            continue
        if not skipping:
            out.append(c)
        i += 1
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        fail("usage: slice_proxies_out_of_line.py HEADER OUT_SOURCE")
    header, source = sys.argv[1], sys.argv[2]
    with open(header) as f:
        lines = f.read().split("\n")

    out = []
    definitions = []  # (namespaces, class, signature lines, body lines)
    stack = []  # one entry per brace opened in column 0: the namespace's name or None
    in_class = None
    pending = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if in_class is None:
            if line == "{":
                previous = out[-1] if out else ""
                m = NAMESPACE_RE.match(previous)
                stack.append(m.group(1) if m else None)
            elif line in ("}", "};"):
                if not stack:
                    fail("%s: unbalanced braces at line %d" % (header, i + 1))
                stack.pop()
            m = CLASS_RE.match(line)
            if m:
                in_class = m.group(1)
            out.append(line)
            i += 1
            continue
        if line == "{":
            stack.append(None)
            out.append(line)
        elif line == "};":
            stack.pop()
            out.extend(pending)
            pending = []
            out.append(line)
            in_class = None
        elif line == "    {":
            end = i
            while end < len(lines) and lines[end] != "    }":
                end += 1
            if end == len(lines):
                fail("%s: no end of the body opened at line %d" % (header, i + 1))
            body = lines[i : end + 1]
            before = out[-1].strip() if out else ""
            template = before.startswith("template<")
            if pending and not template and any(name in "\n".join(body) for name in OUTGOING):
                out.extend(pending[:-1])
                out.append(pending[-1] + ";")
                namespaces = [n for n in stack if n is not None]
                if None in stack[:-1]:
                    fail("%s: proxy class %s inside something other than namespaces" % (header, in_class))
                definitions.append((namespaces, in_class, pending, body))
            else:
                out.extend(pending)
                out.extend(body)
            pending = []
            i = end + 1
            continue
        else:
            stripped = line.strip()
            boundary = (
                stripped == ""
                or stripped.startswith(("/", "*", "#", "template<"))
                or stripped.endswith((";", ":"))
            )
            if boundary:
                out.extend(pending)
                pending = []
                out.append(line)
            else:
                pending.append(line)
        i += 1
    if in_class is not None or stack:
        fail("%s: unbalanced braces at its end" % header)

    code = [
        "// The out-of-line bodies of the proxy operations of %s (Platform/Remote/slice_proxies_out_of_line.py)."
        % os.path.basename(header),
        '#include "%s"' % os.path.basename(header),
        "",
        "#ifdef ICE_CPP11_MAPPING",
    ]
    for namespaces, cls, signature, body in definitions:
        text = " ".join(s.strip() for s in signature)
        before, name, params, after = split_signature(text)
        code.append("".join("namespace %s { " % n for n in namespaces))
        code.append("%s%s::%s(%s)%s" % (before, cls, name, without_defaults(params), after))
        code.extend(body)
        code.append("}" * len(namespaces))
    code.append("#endif")
    code.append("")

    with open(header + ".tmp", "w") as f:
        f.write("\n".join(out))
    os.replace(header + ".tmp", header)
    with open(source + ".tmp", "w") as f:
        f.write("\n".join(code))
    os.replace(source + ".tmp", source)


if __name__ == "__main__":
    main()
