"""Validates run reports against the JSON Schema: validate_report.py SCHEMA REPORT...

Exit 0 when every report is valid; otherwise each error is printed and the
exit code is 1. Run by the tests with Debian's /usr/bin/python3 and its
python3-jsonschema.
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for error in validator.iter_errors(report):
            bad += 1
            print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
