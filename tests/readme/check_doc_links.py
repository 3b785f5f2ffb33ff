#!/usr/bin/env python3
"""Checks that every relative link of the given Markdown pages resolves: the file exists and, for
page.md#anchor, the page has a heading with that GitHub-style anchor.

Usage: check_doc_links.py PAGE.md [PAGE.md...]; exits 1 naming each broken link.
"""
import re
import sys
from pathlib import Path

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HTML_SOURCE = re.compile(r"<(?:img|a)\b[^>]*?\b(?:src|href)=\"([^\"]+)\"")


def prose_lines(path):
    """The lines outside fenced code, with their numbers."""
    in_code = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            in_code = not in_code
            continue
        if not in_code:
            yield number, line


def heading_text(markdown):
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", markdown)  # a link shows its text
    return text.replace("`", "").replace("*", "")


def anchors(path):
    """GitHub's anchors: lower case, punctuation dropped, blanks to hyphens, repeats numbered."""
    seen = {}
    result = set()
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading_text(match.group(2)).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def main(pages):
    broken = []
    cache = {}
    for page in map(Path, pages):
        for number, line in prose_lines(page):
            prose = re.sub(r"`[^`]*`", "", line)
            for target in LINK.findall(prose) + HTML_SOURCE.findall(prose):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # http:, mailto: and the like are not ours to check
                file_part, _, anchor = target.partition("#")
                linked = (page.parent / file_part).resolve() if file_part else page.resolve()
                if not linked.exists():
                    broken.append(f"{page}:{number}: {target}: no file {file_part}")
                    continue
                if anchor and linked.suffix == ".md":
                    if linked not in cache:
                        cache[linked] = anchors(linked)
                    if anchor not in cache[linked]:
                        broken.append(f"{page}:{number}: {target}: no heading with the anchor #{anchor}")
    for message in broken:
        print(message, file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
