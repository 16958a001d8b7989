"""Writes the AppStream metadata from its template: the releases from
NEWS.md, each with what it brought, and the template's @NAME@ words from the
command line.

    python3 metainfo.py TEMPLATE NEWS OUT [NAME=VALUE ...]

NEWS.md is read as it is written: a "## VERSION (YYYY-MM-DD)" heading for
each release, newest first, then paragraphs and "- " lists, with **bold**,
`code` and [links](url) inline. A release's text becomes AppStream's
description markup (paragraphs, lists, code); bold and links keep only their
words, which AppStream has no markup for. @VELLANTO_RELEASES@ in the
template is replaced by the releases.
"""

import re
import sys
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)\s*$")


def inline(text):
    """A line of Markdown as AppStream's inline markup."""
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append("<code>%s</code>" % escape(part[1:-1]))
            continue
        part = re.sub(r"\*\*([^*]+)\*\*", r"\1", part)
        part = re.sub(r"\[([^]]+)\]\([^)]*\)", r"\1", part)
        out.append(escape(part))
    return "".join(out)


def blocks(lines):
    """Paragraphs and lists of a release's text: ("p", text) and ("ul", [items])."""
    result = []
    current = None  # the paragraph or list item being read
    for line in lines + [""]:
        if not line.strip():
            current = None
        elif line.startswith("- "):
            if not result or result[-1][0] != "ul":
                result.append(("ul", []))
            result[-1][1].append(line[2:].strip())
            current = "li"
        elif current == "li":
            result[-1][1][-1] += " " + line.strip()
        elif current == "p":
            result[-1] = ("p", result[-1][1] + " " + line.strip())
        else:
            result.append(("p", line.strip()))
            current = "p"
    return result


def releases(news):
    """(version, date, text lines) of each release, as NEWS.md lists them."""
    found = []
    for line in news.splitlines():
        heading = HEADING.match(line)
        if heading:
            found.append((heading.group(1), heading.group(2), []))
        elif line.startswith("#"):
            if found:
                found[-1][2].append("")
        elif found:
            found[-1][2].append(line)
    return found


def releases_xml(news):
    found = releases(news)
    if not found:
        raise ValueError("NEWS.md has no release heading (## VERSION (YYYY-MM-DD))")
    out = ["  <releases>"]
    for version, date, lines in found:
        out.append('    <release version="%s" date="%s">' % (escape(version), date))
        out.append("      <description>")
        for kind, content in blocks(lines):
            if kind == "p":
                out.append("        <p>%s</p>" % inline(content))
            else:
                out.append("        <ul>")
                out.extend("          <li>%s</li>" % inline(item) for item in content)
                out.append("        </ul>")
        out.append("      </description>")
        out.append("    </release>")
    out.append("  </releases>")
    return "\n".join(out)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    template, news, out = argv[1:4]
    with open(template, encoding="utf-8") as f:
        text = f.read()
    with open(news, encoding="utf-8") as f:
        text = text.replace("@VELLANTO_RELEASES@", releases_xml(f.read()))
    for pair in argv[4:]:
        name, _, value = pair.partition("=")
        text = text.replace("@%s@" % name, value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        sys.stderr.write("metainfo.py: no value for %s\n" % ", ".join(sorted(set(left))))
        return 1
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
