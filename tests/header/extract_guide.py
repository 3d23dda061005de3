#!/usr/bin/env python3
"""Writes every C++ code block of the guide (docs/using-the-gif-component.md)
into one source file, so that the guide's code is compiled (and run) against
the component as it is.

    extract_guide.py GUIDE.md OUTPUT.cpp

A block with an #include stays at file scope. Every other block becomes the
body of a function run in order by RunGuideBlocks, in which the names that the
guide takes as given (the image, a target bitmap, the pictures to convert, ...)
are bound to the members of guide::Context (GuideContext.h). #line directives
make the compiler's messages name the guide's own lines. The output is
rewritten only when it changes."""
import re
import sys

# The names bound in each block, in the order of guide::Context's members.
CONTEXT_NAMES = "image, data, size, x, y, view, w, h, pictures, stream"


def blocks(lines):
    """(first line number, code lines) of each ```cpp block, the fence's indentation removed."""
    found = []
    current = None
    for number, line in enumerate(lines, start=1):
        if current is None:
            fence = re.match(r"^( *)```cpp\s*$", line)
            if fence:
                current = (number + 1, len(fence.group(1)), [])
            continue
        if re.match(r"^ *```\s*$", line):
            found.append((current[0], current[2]))
            current = None
            continue
        indent = current[1]
        current[2].append(line[indent:] if line[:indent].strip() == "" else line)
    if current is not None:
        sys.exit(f"{sys.argv[1]}: the code block that begins at line {current[0] - 1} does not end")
    return found


def main():
    guide, output = sys.argv[1], sys.argv[2]
    with open(guide, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = blocks(lines)
    if not found:
        sys.exit(f"{guide}: no C++ code block")
    out = [f"// Made from {guide} by tests/header/extract_guide.py; do not edit.",
           '#include "GuideContext.h"', ""]
    calls = []
    for index, (first, code) in enumerate(found, start=1):
        body = "\n".join(code)
        if any(line.startswith("#include") for line in code):
            out += [f'#line {first} "{guide}"', body, ""]
            continue
        out += [f"static void GuideBlock{index}([[maybe_unused]] guide::Context& context) {{",
                f"    [[maybe_unused]] auto& [{CONTEXT_NAMES}] = context;",
                "    {",
                f'#line {first} "{guide}"',
                body,
                "    }",
                "}",
                ""]
        calls.append(f"    guide::RunBlock({first}, [&] {{ GuideBlock{index}(context); }});")
    out += ["void RunGuideBlocks(guide::Context& context) {"] + calls + ["}", ""]
    text = "\n".join(out)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
