#!/usr/bin/env python3
"""Checks every JSON document quensel-cli's tests kept against quensel-cli's schema."""
import json
import pathlib
import sys

import jsonschema

schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
documents = sorted(pathlib.Path(sys.argv[2]).glob("*.json"))
if not documents:
    sys.exit("no documents in " + sys.argv[2])
for path in documents:
    jsonschema.validate(json.loads(path.read_text(encoding="utf-8")), schema)
    print("valid:", path.name)
