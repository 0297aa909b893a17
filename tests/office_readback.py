#!/usr/bin/python3
"""Reads an Office file written by the program back and prints what it holds as JSON.

Usage: office_readback.py zip|docx|pptx|xlsx FILE

docx and xlsx go through python-docx and openpyxl, as a third-party reader sees
them; pptx (no packaged reader) through the package's own relationships and XML.
"""
import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
}


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        malformed = []
        for name in z.namelist():
            if name.endswith((".xml", ".rels")):
                try:
                    ET.fromstring(z.read(name))
                except ET.ParseError:
                    malformed.append(name)
        return {
            "bad": bad,
            "malformed": malformed,
            "entries": [
                {
                    "name": i.filename,
                    "deflated": i.compress_type == zipfile.ZIP_DEFLATED,
                    "date_time": list(i.date_time),
                    "mode": oct(i.external_attr >> 16),
                    "utf8_flag": bool(i.flag_bits & 0x800),
                    "content": z.read(i.filename).decode("utf-8"),
                }
                for i in z.infolist()
            ],
        }


def read_docx(path):
    import docx
    from docx.table import Table
    from docx.text.paragraph import Paragraph

    doc = docx.Document(path)
    body = []
    for child in doc.element.body.iterchildren():
        tag = child.tag.split("}")[1]
        if tag == "p":
            p = Paragraph(child, doc)
            body.append({"style": p.style.name, "text": p.text,
                         "bold": [bool(r.bold) for r in p.runs]})
        elif tag == "tbl":
            t = Table(child, doc)
            body.append({"table": [[c.text for c in row.cells] for row in t.rows],
                         "bold": [[any(r.bold for p in c.paragraphs for r in p.runs) for c in row.cells]
                                  for row in t.rows]})
    return {"body": body}


def rels_of(z, part):
    folder, name = posixpath.split(part)
    rels = ET.fromstring(z.read(posixpath.join(folder, "_rels", name + ".rels")))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target")))
            for r in rels.findall("rel:Relationship", NS)}


def paragraph_text(p):
    return "".join(t.text or "" for t in p.iter("{%s}t" % NS["a"]))


def read_pptx(path):
    slides = []
    with zipfile.ZipFile(path) as z:
        pres = ET.fromstring(z.read("ppt/presentation.xml"))
        rels = rels_of(z, "ppt/presentation.xml")
        for sld in pres.findall("p:sldIdLst/p:sldId", NS):
            part = rels[sld.get("{%s}id" % NS["r"])]
            assert rels_of(z, part)["rId1"] == "ppt/slideLayouts/slideLayout1.xml"
            root = ET.fromstring(z.read(part))
            shapes = []
            for sp in root.find("p:cSld/p:spTree", NS):
                name = sp.find(".//p:cNvPr", NS)
                if name is None or name.get("id") == "1":
                    continue
                shape = {"name": name.get("name")}
                tbl = sp.find(".//a:tbl", NS)
                if tbl is not None:
                    shape["rows"] = [[paragraph_text(tc) for tc in tr.findall("a:tc", NS)]
                                     for tr in tbl.findall("a:tr", NS)]
                else:
                    shape["paragraphs"] = [paragraph_text(p) for p in sp.findall(".//a:p", NS)]
                shapes.append(shape)
            slides.append(shapes)
    return {"slides": slides}


def read_xlsx(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        cells = []
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                cells.append({"ref": c.coordinate, "value": c.value, "type": c.data_type,
                              "bold": bool(c.font.b), "fill": c.fill.fgColor.rgb if c.fill.fill_type else None})
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "widths": {k: v.width for k, v in sorted(ws.column_dimensions.items()) if v.customWidth},
            "cells": cells,
        })
    return {"sheets": sheets}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    reader = {"zip": read_zip, "docx": read_docx, "pptx": read_pptx, "xlsx": read_xlsx}[kind]
    json.dump(reader(path), sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
