#!/usr/bin/env python3
"""Writes a large OpenAPI 3 description, shaped like real ones, as YAML and JSON.

Usage: make_openapi.py OUT_DIR [TARGET_MEGABYTES]
"""
import json
import random
import sys
from pathlib import Path

out_dir = Path(sys.argv[1])
target = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
random.seed(7)
words = ("account order item user invoice payment shipment address product review "
         "catalog price stock warehouse customer session token report audit event").split()


def schema(name, depth=0):
    props = {}
    for i in range(random.randint(4, 10)):
        field = f"{random.choice(words)}{i}"
        kind = random.choice(["string", "integer", "number", "boolean", "array", "ref"])
        if kind == "array":
            props[field] = {"type": "array", "items": {"$ref": f"#/components/schemas/{name}Item"}}
        elif kind == "ref" and depth == 0:
            props[field] = {"$ref": "#/components/schemas/Error"}
        elif kind == "integer":
            props[field] = {"type": "integer", "format": "int64", "minimum": 0, "example": random.randint(1, 10**6)}
        elif kind == "number":
            props[field] = {"type": "number", "format": "double", "example": round(random.uniform(0, 1000), 2)}
        else:
            props[field] = {"type": "string", "description": f"The {field} of the {name.lower()} — «{random.choice(words)}»",
                            "example": f"{random.choice(words)}-{random.randint(1, 999)}"}
    return {"type": "object", "required": list(props)[:2], "properties": props}


doc = {"openapi": "3.0.3",
       "info": {"title": "Large Commerce API", "version": "2.14.0",
                "description": "A generated description used to measure document conversion.\n\nIt has many paths."},
       "servers": [{"url": "https://api.example.com/v2"}],
       "paths": {},
       "components": {"schemas": {"Error": {"type": "object", "properties": {
           "code": {"type": "integer", "format": "int32"}, "message": {"type": "string"}}}}}}

i = 0
while True:
    name = f"{random.choice(words).capitalize()}{i}"
    doc["components"]["schemas"][name] = schema(name)
    doc["components"]["schemas"][name + "Item"] = schema(name + "Item", 1)
    base = f"/{name.lower()}s"
    ok = {"description": "OK", "content": {"application/json": {"schema": {"$ref": f"#/components/schemas/{name}"}}}}
    err = {"description": "Error", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}
    params = [{"name": "limit", "in": "query", "required": False, "schema": {"type": "integer", "default": 20}},
              {"name": "cursor", "in": "query", "schema": {"type": "string"}}]
    doc["paths"][base] = {
        "get": {"operationId": f"list{name}", "summary": f"List {name}", "tags": [name], "parameters": params,
                "responses": {"200": ok, "default": err}},
        "post": {"operationId": f"create{name}", "summary": f"Create {name}", "tags": [name],
                 "requestBody": {"required": True, "content": {"application/json": {"schema": {"$ref": f"#/components/schemas/{name}"}}}},
                 "responses": {"201": ok, "400": err, "default": err}}}
    doc["paths"][base + "/{id}"] = {
        "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string", "format": "uuid"}}],
        "get": {"operationId": f"get{name}", "responses": {"200": ok, "404": err}},
        "delete": {"operationId": f"delete{name}", "responses": {"204": {"description": "Deleted"}, "404": err}}}
    i += 1
    if i % 50 == 0 and len(json.dumps(doc, indent=2)) > target * 1e6:
        break


def yaml_scalar(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    return json.dumps(value, ensure_ascii=False) if (not value or any(c in value for c in ":#{}[],&*!|>'\"%@`\n—«") or value[0] in "-? " or value in ("true", "false", "null", "~") or value.replace(".", "").isdigit()) else value


def to_yaml(value, indent=0):
    pad = "  " * indent
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            key_text = f"'{key}'" if key.isdigit() else yaml_scalar(key)
            if isinstance(item, (dict, list)) and item:
                lines.append(f"{pad}{key_text}:")
                lines.extend(to_yaml(item, indent + 1))
            else:
                lines.append(f"{pad}{key_text}: {yaml_scalar(item) if not isinstance(item, (dict, list)) else json.dumps(item)}")
    else:
        for item in value:
            if isinstance(item, dict) and item:
                sub = to_yaml(item, indent + 1)
                lines.append(f"{pad}- {sub[0].lstrip()}")
                lines.extend(sub[1:])
            else:
                lines.append(f"{pad}- {yaml_scalar(item)}")
    return lines


out_dir.mkdir(parents=True, exist_ok=True)
(out_dir / "openapi.json").write_text(json.dumps(doc, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")
(out_dir / "openapi.yaml").write_text("\n".join(to_yaml(doc)) + "\n", encoding="utf-8")
