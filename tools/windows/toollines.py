#!/usr/bin/env python3
import sys, re
# The tool's side of a t3sim wire dump, as lines: every "<-" fragment joined,
# then split after each line feed.
stream = ''
for line in open(sys.argv[1], encoding='latin-1'):
    m = re.match(r'\s*\d+ <- (.*)$', line.rstrip('\n'))
    if m:
        stream += m.group(1)
for part in stream.split('\\n'):
    if part:
        print(part)
