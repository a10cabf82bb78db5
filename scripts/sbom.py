#!/usr/bin/env python3
"""Writes the release's SBOM (CycloneDX 1.5 JSON) to standard output.

Usage: sbom.py VERSION ARTIFACTS LIBRARIES
ARTIFACTS holds "FILE SHA256" lines, LIBRARIES "ARTIFACT LINKAGE SOURCE
VERSION" lines (scripts/release.sh). Each artifact is a component whose own
components are its libraries, named by their Debian source package.
"""

import datetime
import json
import os
import sys
import urllib.parse
import uuid


def read_lines(path, fields):
    with open(path, encoding="utf-8") as file:
        return [line.split(maxsplit=fields - 1) for line in map(str.strip, file) if line]


def library(artifact, linkage, source, version):
    # linkage: static, header, dynamic, opened (on first use) or data.
    quoted = urllib.parse.quote(version, safe="")
    return {
        "type": "data" if linkage == "data" else "library",
        "bom-ref": f"{artifact}/{source}",
        "name": source,
        "version": version,
        "purl": f"pkg:deb/debian/{source}@{quoted}?arch=source",
        "properties": [{"name": "corvane-ai:linkage", "value": linkage}],
    }


def main():
    version, artifacts_path, libraries_path = sys.argv[1:]
    libraries = read_lines(libraries_path, 4)
    components = []
    for name, digest in read_lines(artifacts_path, 2):
        own = [library(*fields) for fields in libraries if fields[0] == name]
        components.append({
            "type": "application",
            "bom-ref": name,
            "name": name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": digest}],
            "components": own,
        })
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    stamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    # The same release gives the same serial number.
    serial = uuid.uuid5(uuid.NAMESPACE_URL, json.dumps(components, sort_keys=True))
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": stamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{"type": "application", "name": "scripts/release.sh"}]},
            "component": {
                "type": "application",
                "bom-ref": "corvane-ai",
                "name": "corvane-ai",
                "version": version,
            },
        },
        "components": components,
        "dependencies": [{"ref": "corvane-ai", "dependsOn": [c["bom-ref"] for c in components]}] +
        [{"ref": c["bom-ref"], "dependsOn": [lib["bom-ref"] for lib in c["components"]]}
         for c in components],
    }
    json.dump(bom, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
