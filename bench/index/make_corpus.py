#!/usr/bin/python3
"""Writes the benchmark corpus of the deal-folder index: a fixed mix of PDF, Word,
PowerPoint, Excel, text and e-mail files in English and Chinese, about 300 files
and 50 MB of text. The same seed gives the same files, so runs compare.

usage: make_corpus.py FOLDER
"""
import datetime
import io
import random
import sys
import zipfile
from email.message import EmailMessage
from email.policy import SMTP
from pathlib import Path

import docx  # python3-docx
import openpyxl  # python3-openpyxl

PER_KIND = 50
TEXT_PER_FILE = 170_000  # bytes of UTF-8 text, on average

EN_WORDS = """
licence licensing upfront milestone royalty tiered regulatory approval phase trial endpoint
primary secondary oncology antibody bispecific conjugate payload linker biomarker cohort dose
escalation expansion efficacy safety tolerability pharmacokinetics exclusivity territory
worldwide rights option exercise equity investment diligence term sheet valuation net sales
development commercial manufacturing supply agreement partner sponsor indication inhibitor
receptor kinase pathway mechanism preclinical clinical pivotal registrational filing launch
patent expiry composition method formulation competitor landscape market share forecast peak
revenue discount rate probability success asset pipeline portfolio board committee governance
""".split()

ZH_WORDS = """
许可 首付款 里程碑 特许权使用费 监管 批准 临床试验 终点 肿瘤 抗体 双特异性 偶联 载荷 生物标志物
队列 剂量 递增 扩展 疗效 安全性 耐受性 药代动力学 独占 区域 全球 权利 期权 股权 投资 尽职调查
条款 估值 净销售额 开发 商业化 生产 供应 协议 合作伙伴 适应症 抑制剂 受体 激酶 通路 机制 临床前
关键 注册 申报 上市 专利 到期 组合物 制剂 竞争 格局 市场份额 预测 峰值 收入 折现率 成功率 资产
管线 组合 董事会 委员会 治理 中国 国药 创新药 交易 对价 授权 引进 出海
""".split()


def sentence(rng, chinese):
    if chinese:
        words = rng.choices(ZH_WORDS, k=rng.randint(6, 14))
        return "".join(words) + rng.choice(["。", "；", "！"])
    words = rng.choices(EN_WORDS, k=rng.randint(8, 18))
    words[0] = words[0].capitalize()
    if rng.random() < 0.3:
        words.insert(rng.randint(1, len(words) - 1), f"${rng.randint(1, 900)}M")
    return " ".join(words) + "."


def paragraphs(rng, size, chinese_share):
    """Paragraphs totalling about `size` bytes of UTF-8."""
    out, total = [], 0
    while total < size:
        chinese = rng.random() < chinese_share
        para = (" " if not chinese else "").join(sentence(rng, chinese) for _ in range(rng.randint(2, 6)))
        out.append(para)
        total += len(para.encode()) + 1
    return out


def file_size(rng):
    return int(TEXT_PER_FILE * rng.uniform(0.5, 1.5))


# ---- PDF: written by hand, Helvetica, English only ----------------------------------------


def pdf_escape(line):
    return line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if len(line) + len(word) + 1 > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    if line:
        lines.append(line)
    return lines


def write_pdf(path, paras):
    lines = []
    for p in paras:
        lines += wrap(p, 95) + [""]
    pages = [lines[i:i + 64] for i in range(0, len(lines), 64)]
    objects = []  # object bodies, numbered from 1

    def add(body):
        objects.append(body)
        return len(objects)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_id = add(b"")  # filled below
    kids = []
    for page_lines in pages:
        ops = ["BT", "/F1 9 Tf", "11 TL", "40 800 Td"]
        ops += [f"({pdf_escape(l)}) '" for l in page_lines]
        ops.append("ET")
        stream = "\n".join(ops).encode("latin-1")
        content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R >> >> "
                        b"/Contents %d 0 R >>" % (pages_id, font, content)))
    objects[pages_id - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % i + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref))
    path.write_bytes(out.getvalue())


# ---- PowerPoint: a minimal package written by hand ----------------------------------------

P_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
SLIDE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide"


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def slide_xml(title, body):
    def shape(i, paras):
        ps = "".join(f"<a:p><a:r><a:t>{xml_escape(t)}</a:t></a:r></a:p>" for t in paras)
        return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="s{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>'
                f"<p:txBody><a:bodyPr/>{ps}</p:txBody></p:sp>")
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld {P_NS}><p:cSld><p:spTree>'
            '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            f"{shape(2, [title])}{shape(3, body)}</p:spTree></p:cSld></p:sld>")


class FixedZip(zipfile.ZipFile):
    """Entries with a fixed time, so the same text gives the same bytes."""

    def writestr(self, name, data):
        super().writestr(zipfile.ZipInfo(name, date_time=(2026, 6, 1, 0, 0, 0)), data,
                         compress_type=zipfile.ZIP_DEFLATED)


def write_pptx(path, paras):
    slides = [paras[i:i + 4] for i in range(0, len(paras), 4)]
    with FixedZip(path, "w") as z:
        overrides = "".join(
            f'<Override PartName="/ppt/slides/slide{i}.xml" '
            f'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>'
            for i in range(1, len(slides) + 1))
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/ppt/presentation.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
                   f"{overrides}</Types>")
        z.writestr("_rels/.rels",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{REL_NS}">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>')
        ids = "".join(f'<p:sldId id="{255 + i}" r:id="rId{i}"/>' for i in range(1, len(slides) + 1))
        z.writestr("ppt/presentation.xml",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation {P_NS}>'
                   f'<p:sldIdLst>{ids}</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>')
        rels = "".join(f'<Relationship Id="rId{i}" Type="{SLIDE_REL}" Target="slides/slide{i}.xml"/>'
                       for i in range(1, len(slides) + 1))
        z.writestr("ppt/_rels/presentation.xml.rels",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{REL_NS}">'
                   f"{rels}</Relationships>")
        for i, body in enumerate(slides, 1):
            z.writestr(f"ppt/slides/slide{i}.xml", slide_xml(f"Slide {i}", body))


# ---- the others through their libraries ------------------------------------------------------


def write_docx(path, paras):
    d = docx.Document()
    d.core_properties.created = datetime.datetime(2026, 6, 1)
    for i, p in enumerate(paras):
        if i % 25 == 0:
            d.add_heading(f"Section {i // 25 + 1}", level=1)
        d.add_paragraph(p)
    d.save(path)


def write_xlsx(path, rng, size):
    wb = openpyxl.Workbook()
    total, sheet = 0, wb.active
    sheet.title = "Model"
    row = 1
    while total < size:
        if row > 400:
            sheet, row = wb.create_sheet(f"Sheet{len(wb.sheetnames) + 1}"), 1
        cells = [sentence(rng, rng.random() < 0.4) for _ in range(4)] + [rng.randint(1, 10**6), rng.random()]
        for col, value in enumerate(cells, 1):
            sheet.cell(row=row, column=col, value=value)
        total += sum(len(str(c).encode()) + 1 for c in cells)
        row += 1
    wb.save(path)


def write_eml(path, rng, paras, n):
    msg = EmailMessage()
    msg["From"] = "bd@example.com"
    msg["To"] = "team@example.com"
    msg["Subject"] = f"Deal update {n}: 交易进展"
    msg["Date"] = "Mon, 01 Jun 2026 09:00:00 +0000"
    msg.set_content("\n\n".join(paras))
    if n % 3 == 0:
        msg.add_alternative("<html><body>" + "".join(f"<p>{xml_escape(p)}</p>" for p in paras) + "</body></html>",
                            subtype="html")
    path.write_bytes(msg.as_bytes(policy=SMTP))


def main():
    root = Path(sys.argv[1])
    rng = random.Random(20261214)
    for kind in ("pdf", "docx", "pptx", "xlsx", "txt", "eml"):
        (root / kind).mkdir(parents=True, exist_ok=True)
    for n in range(PER_KIND):
        write_pdf(root / "pdf" / f"report{n:03}.pdf", paragraphs(rng, file_size(rng), 0.0))
        write_docx(root / "docx" / f"memo{n:03}.docx", paragraphs(rng, file_size(rng), 0.4))
        write_pptx(root / "pptx" / f"deck{n:03}.pptx", paragraphs(rng, file_size(rng), 0.4))
        write_xlsx(root / "xlsx" / f"model{n:03}.xlsx", rng, file_size(rng))
        (root / "txt" / f"notes{n:03}.txt").write_text("\n\n".join(paragraphs(rng, file_size(rng), 0.5)) + "\n")
        write_eml(root / "eml" / f"mail{n:03}.eml", rng, paragraphs(rng, file_size(rng), 0.4), n)


if __name__ == "__main__":
    main()
