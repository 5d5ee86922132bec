#!/usr/bin/env python3
"""Checks every line of a journal against the journal's schema, as a reader without Quensel
would take it: each line one JSON object, valid UTF-8."""
import json
import pathlib
import sys

import jsonschema

schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
lines = pathlib.Path(sys.argv[2]).read_bytes().split(b"\n")
if lines[-1] != b"" or len(lines) < 2:
    sys.exit("the journal must end in LF and hold lines")
for number, line in enumerate(lines[:-1], start=1):
    jsonschema.validate(json.loads(line.decode("utf-8")), schema)
print("valid:", len(lines) - 1, "lines")
