// Tests of the Office package readers (Word, PowerPoint, Excel), the XML and
// relationship helpers under them, and the text cleaning of pages and slides.
#include <gtest/gtest.h>
#include <zlib.h>

#include "extract_fixtures.h"
#include "reader/formats.h"

using namespace folders::extract;
namespace fs = std::filesystem;
using fixtures::para;

namespace {

// Builds a Section with its fields in declaration order (unit, number, name, text), so the
// expected lists below read as kind, number, optional name, text.
Section sec(UnitKind u, std::uint32_t n, std::optional<std::string> name, std::string text) {
    return Section{u, n, std::move(name), std::move(text)};
}

// A paragraph whose only run carries <w:b/>, so all of its text is bold. The Word cases expect
// such a paragraph to start a named section when its text is 1 to 80 characters long.
std::string bold(const std::string& text) {
    return "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>" + text + "</w:t></w:r></w:p>";
}

// Each call writes a new package, d1.docx, d2.docx and so on, into one folder that is created once
// per test process. The static counter keeps a later call from overwriting a file an earlier case
// still refers to.
std::vector<Section> word_sections(const std::string& body) {
    static auto dir = fixtures::temp_folder("word");
    static int n = 0;
    auto path = dir / ("d" + std::to_string(++n) + ".docx");
    fixtures::write_docx(path, body);
    auto got = read_word(path);
    EXPECT_TRUE(got.ok()) << got.error().text;
    return got->sections;
}

// The reason expected whenever a file cannot be opened as a ZIP package at all: both a
// compound-file header with zero padding and a plain text file give exactly this text.
const std::string failed_package = "the file is damaged, or password-protected (Office encrypts protected files)";

}  // namespace

// ---- Word -----------------------------------------------------------------------

TEST(ReadWord, SectionsFromHeadingsPagesAndTables) {
    // The two lengths sit on either side of the heading limit. A bold paragraph of 80 'B' becomes
    // a heading named by its text, while 81 'C' stays body text of the section before it.
    const std::string b80(80, 'B'), b81(81, 'C');
    // One Word body with the sections it must produce; `what` is streamed with a failure so the
    // broken case can be found.
    struct Case {
        const char* what;
        std::string body;
        std::vector<Section> expected;
    };
    // Worked traces: empty and blank paragraphs vanish and edges are trimmed ("  Second  " becomes
    // "Second"). Text before the first heading is unnamed section 1, and a heading's text is both
    // its section's name and first line. A bold paragraph that is empty is neither heading nor
    // text. Any page break turns every unit into pages. Nested table cells are joined inside their
    // outer cell. An XML error keeps only what came before it.
    const Case cases[] = {
        {"plain paragraphs are one section", para("First") + para("  Second  ") + para(""),
         {sec(UnitKind::section, 1, std::nullopt, "First\nSecond")}},
        {"headings start named sections",
         para("Intro") +
             "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Summary</w:t></w:r></w:p>" +
             para("Deal value") + bold("Terms") + para("Royalties"),
         {sec(UnitKind::section, 1, std::nullopt, "Intro"), sec(UnitKind::section, 2, "Summary", "Summary\nDeal value"),
          sec(UnitKind::section, 3, "Terms", "Terms\nRoyalties")}},
        {"a first heading is section 1", bold("Summary") + para("x"),
         {sec(UnitKind::section, 1, "Summary", "Summary\nx")}},
        {"bold up to 80 characters is a heading", para("a") + bold(b81) + para("b") + bold(b80) + bold("") + para("c"),
         {sec(UnitKind::section, 1, std::nullopt, "a\n" + b81 + "\nb"), sec(UnitKind::section, 2, b80, b80 + "\nc")}},
        {"partly bold or bold switched off is no heading",
         "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Half</w:t></w:r><w:r><w:t> bold</w:t></w:r></w:p>"
         "<w:p><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>Off</w:t></w:r></w:p>",
         {sec(UnitKind::section, 1, std::nullopt, "Half bold\nOff")}},
        {"style names", "<w:p><w:pPr><w:pStyle w:val=\"标题 1\"/></w:pPr><w:r><w:t>条款</w:t></w:r></w:p>" + para("x") +
                            "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr><w:r><w:t>y</w:t></w:r></w:p>" +
                            "<w:p><w:pPr><w:pStyle w:val=\"TITLE\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>",
         {sec(UnitKind::section, 1, "条款", "条款\nx\ny"), sec(UnitKind::section, 2, "T", "T")}},
        {"page break: the paragraph holding it stays on its page",
         "<w:p><w:r><w:t>one</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>" + para("two") + bold("Bold"),
         {sec(UnitKind::page, 1, std::nullopt, "one"), sec(UnitKind::page, 2, std::nullopt, "two\nBold")}},
        {"rendered page break before any text moves the paragraph",
         para("one") + "<w:p><w:r><w:lastRenderedPageBreak/><w:t>two</w:t></w:r></w:p>" +
             "<w:p><w:r><w:t>three</w:t><w:lastRenderedPageBreak/><w:t> more</w:t></w:r></w:p>" + para("four"),
         {sec(UnitKind::page, 1, std::nullopt, "one"), sec(UnitKind::page, 2, std::nullopt, "two\nthree more"),
          sec(UnitKind::page, 3, std::nullopt, "four")}},
        {"tabs, line breaks and references",
         "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b&amp;&#x4E2D;&#20013;</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
         {sec(UnitKind::section, 1, std::nullopt, "a\tb&中中\nc")}},
        {"table rows",
         "<w:tbl><w:tr><w:tc>" + para("A") + "</w:tc><w:tc>" + para("") + "</w:tc><w:tc>" + para("C") + para("D") +
             "</w:tc></w:tr><w:tr><w:tc>" + para(" ") + "</w:tc><w:tc>" + para("") +
             "</w:tc></w:tr><w:tr><w:tc><w:tbl><w:tr><w:tc>" + para("in") + "</w:tc><w:tc>" + para("ner") +
             "</w:tc></w:tr></w:tbl></w:tc><w:tc>" + para("E") + "</w:tc></w:tr></w:tbl>" + para("after"),
         {sec(UnitKind::section, 1, std::nullopt, "A |  | C D\nin ner | E\nafter")}},
        {"an XML error keeps what came before it", para("kept") + "<w:p><w:r><w:t>lost</w:r></w:p>",
         {sec(UnitKind::section, 1, std::nullopt, "kept")}},
        {"text outside text elements is not read", "<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>x</w:t></w:r></w:p>",
         {sec(UnitKind::section, 1, std::nullopt, "x")}},
    };
    // Each case gets its own package through word_sections, so a failure in one case cannot leak
    // into the next.
    for (const auto& c : cases) EXPECT_EQ(word_sections(c.body), c.expected) << c.what;
}

TEST(ReadWord, PackagesThatAreNotWordFiles) {
    auto dir = fixtures::temp_folder("word-bad");
    fixtures::write_zip(dir / "other.docx", {{"word/other.xml", "<x/>"}});
    // A ZIP that opens but lacks word/document.xml is told apart from a damaged file by its own
    // message.
    EXPECT_EQ(read_word(dir / "other.docx").error().text, "not a Word file (no document part)");
    // A protected Office file is a compound file, not a ZIP package.
    fixtures::write_file(dir / "protected.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                                     std::string(4096, '\0'));
    // The header bytes are not a ZIP signature, so opening the package fails and the generic
    // package reason is expected.
    EXPECT_EQ(read_word(dir / "protected.docx").error().text, failed_package);
    auto missing = read_word(dir / "missing.docx");
    ASSERT_FALSE(missing.ok());
    // rfind with position 0 only tests the prefix; the rest of the message, from the system, is
    // not compared.
    EXPECT_EQ(missing.error().text.rfind("could not open the file: ", 0), 0u);
    // A document part that is not UTF-8 counts as missing.
    fixtures::write_zip(dir / "latin1.docx", {{"word/document.xml", "<w:document " + std::string(fixtures::w_ns) +
                                                                        "><w:body>" + para("caf\xE9") +
                                                                        "</w:body></w:document>"}});
    // The byte E9 on its own is not valid UTF-8, so the whole part is treated as absent and the
    // message is the same as for a package with no document part.
    EXPECT_EQ(read_word(dir / "latin1.docx").error().text, "not a Word file (no document part)");
}

TEST(ReadWord, NoEntityIsLoadedOrExpanded) {
    // secret.txt holds a marker word. If the external entity were loaded, that word would appear
    // in the paragraph text.
    auto dir = fixtures::temp_folder("word-xxe");
    fixtures::write_file(dir / "secret.txt", "TOPSECRET");
    // The DOCTYPE declares one external entity pointing at the marker file and one internal
    // entity. Both are referenced in the middle paragraph, "a&ext;b&inner;c", and the expected
    // text "abc" shows that neither gives any text.
    const std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY ext SYSTEM \"file://" +
                            (dir / "secret.txt").string() + "\"><!ENTITY inner \"EXPANDED\">]><w:document " +
                            fixtures::w_ns + "><w:body>" + para("before") + para("a&ext;b&inner;c") +
                            para("after") + "</w:body></w:document>";
    fixtures::write_zip(dir / "x.docx", {{"word/document.xml", doc}});
    auto got = read_word(dir / "x.docx");
    ASSERT_TRUE(got.ok());
    // The references give nothing, and the walk goes on past them.
    EXPECT_EQ(got->sections, (std::vector<Section>{sec(UnitKind::section, 1, std::nullopt, "before\nabc\nafter")}));
}

// ---- a part of one long run ----------------------------------------------------------

namespace {

// Raw deflate of `text` that stands on its own: after a full flush nothing
// later refers back into it, so the bytes may be written again and again; with
// `last` they end the stream.
std::string deflate_alone(z_stream& z, const std::string& text, bool last) {
    // deflateBound gives the worst-case output for this input; the 64 spare bytes leave room for
    // the flush or finish marker, so one deflate call always fits and the avail_in check below can
    // require the whole input to be consumed.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FULL_FLUSH byte-aligns the output and resets the match history, so the next block never
    // refers back into these bytes. Z_FINISH closes the final block, which is why it returns
    // Z_STREAM_END rather than Z_OK.
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate failed");
    // Shrinks the buffer to the bytes actually produced: what is left in avail_out was never
    // written.
    out.resize(out.size() - z.avail_out);
    return out;
}

// A part's data deflated already: `head`, `middle` `count` times, `tail`. Its
// source names the method, sizes and CRC, so libzip writes the bytes as they
// stand: a part of a gibibyte is packed in a moment and never held whole.
struct Predeflated {
    // The three compressed pieces; middle is stored once and served `count` times in a row.
    std::string head, middle, tail;
    // size and crc describe the uncompressed part, which is never built; count is the number of
    // middle repeats.
    zip_uint64_t count = 0, size = 0, crc = 0;
    // Read position within the concatenated compressed stream; OPEN resets it to 0.
    zip_uint64_t at = 0;
    // Example: a 30-byte head, a 1,000-byte middle repeated 1,024 times and a 20-byte tail give 30
    // + 1,024,000 + 20 = 1,024,050 bytes.
    zip_uint64_t packed() const { return head.size() + count * middle.size() + tail.size(); }
};

// A libzip function source that serves the Predeflated bytes in order. It computes every chunk
// from `at` on the fly, so the compressed stream is never held whole.
zip_int64_t predeflated_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& part = *static_cast<Predeflated*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Reset so that every open of the source streams from the first head byte.
        part.at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto* out = static_cast<char*>(data);
        zip_uint64_t given = 0;
        // Fills up to `length` bytes, crossing from head to middle copies to tail as `at` moves
        // forward; each pass copies from one piece only.
        while (given < length && part.at < part.packed()) {
            const zip_uint64_t middle_end = part.head.size() + part.count * part.middle.size();
            // The tail is the default: its offset is only right once `at` has passed the middle,
            // and both branches below replace it.
            const std::string* from = &part.tail;
            zip_uint64_t offset = part.at - middle_end;
            if (part.at < part.head.size()) {
                from = &part.head;
                offset = part.at;
            } else if (part.at < middle_end) {
                from = &part.middle;
                // The modulo maps the position into the current copy of middle. Example: with a
                // 30-byte head and a 1,000-byte middle, at = 2,530 gives (2,530 - 30) % 1,000 =
                // 500, the middle of the third copy.
                offset = (part.at - part.head.size()) % part.middle.size();
            }
            // Capped by the room left in the caller's buffer and by what remains of the current
            // piece, so one memcpy never runs past a piece boundary.
            const zip_uint64_t n = std::min<zip_uint64_t>(length - given, from->size() - offset);
            std::memcpy(out + given, from->data() + offset, n);
            given += n;
            part.at += n;
        }
        // Returns 0 once `at` reaches packed(), which tells libzip the data has ended.
        return static_cast<zip_int64_t>(given);
    }
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = part.size;
        // comp_size must equal packed(), since READ serves exactly that many bytes before
        // returning 0.
        st->comp_size = part.packed();
        // A CRC-32 always fits in 32 bits, so the narrowing loses nothing.
        st->crc = static_cast<zip_uint32_t>(part.crc);
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    // Lists the commands handled here, ending with -1. SEEK and TELL are not listed, so the source
    // is only read from start to end.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    // Any other command is answered with -1, meaning unsupported.
    default:
        return -1;
    }
}

// A .docx whose body is one paragraph of one run: `piece` written `count` times.
void write_one_run_docx(const fs::path& path, const std::string& piece, zip_uint64_t count) {
    // The head stops inside <w:t>, so every repeat of `piece` becomes text of that single run,
    // with no markup between copies.
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + fixtures::w_ns +
                             "><w:body><w:p><w:r><w:t>";
    const std::string tail = "</w:t></w:r></w:p></w:body></w:document>";
    Predeflated part;
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream z{};
    // Negative window bits ask for raw deflate with no zlib header or checksum, which is what a
    // ZIP entry stores; memory level 8 is the zlib default.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // All three pieces come from one stream in this order. The full flush after head and after
    // middle means middle depends on nothing before it and tail on nothing inside middle, so
    // middle can be repeated.
    part.head = deflate_alone(z, head, false);
    part.middle = deflate_alone(z, piece, false);
    part.tail = deflate_alone(z, tail, true);
    deflateEnd(&z);
    part.count = count;
    // Example with the test's arguments: a 1 MiB piece repeated 1,024 times gives 1 GiB plus the
    // head and tail lengths.
    part.size = head.size() + count * piece.size() + tail.size();
    auto crc_of = [](const std::string& bytes) {
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    };
    uLong crc = crc_of(head);
    const uLong piece_crc = crc_of(piece);
    // crc32_combine appends the piece's CRC once per copy without hashing its bytes, so the 1 GiB
    // CRC costs 1,024 combines and no data pass.
    for (zip_uint64_t i = 0; i < count; ++i) crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(piece.size()));
    part.crc = crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size()));

    int error = 0;
    zip_t* package = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!package) throw std::runtime_error("zip_open failed");
    // libzip keeps the pointer to `part` and only pulls the data during zip_close, which runs
    // while `part` is still alive in this function.
    zip_source_t* source = zip_source_function(package, predeflated_source, &part);
    if (!source || zip_file_add(package, "word/document.xml", source, ZIP_FL_ENC_UTF_8) < 0)
        throw std::runtime_error("zip_file_add failed");
    if (zip_close(package) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace

TEST(ReadWord, OneRunOfAGibibyteIsReadAsFarAsTheLimitsAllow) {
    // A small file whose body inflates to 1 GiB of text with no markup inside:
    // its first 100 MiB are read, and the text up to the budget is kept, in a
    // time that grows with what is read (the text was once searched from the
    // run's start again for each piece of it, which took the whole read limit).
    auto dir = fixtures::temp_folder("one-run");
    // 16 bytes divides 2^20 exactly, so the loop below stops at 65,536 copies, exactly one
    // mebibyte.
    const std::string words = "deal terms text ";  // 16 bytes
    std::string mebibyte;
    while (mebibyte.size() < (1u << 20)) mebibyte += words;
    // 1,024 copies of that mebibyte make one gibibyte of run text.
    write_one_run_docx(dir / "one-run.docx", mebibyte, 1024);
    // The file stays small because the one compressed mebibyte is written 1,024 times and
    // compresses very well.
    ASSERT_LT(fs::file_size(dir / "one-run.docx"), 8u << 20);

    // Goes through read_document instead of read_word, so the limit notes in cut_short are checked
    // as well as the text.
    const Outcome got = read_document(dir / "one-run.docx");
    ASSERT_EQ(got.result, Outcome::Result::read) << got.reason;
    ASSERT_EQ(got.sections.size(), 1u);
    EXPECT_EQ(got.sections[0].unit, UnitKind::section);
    EXPECT_EQ(got.sections[0].number, 1u);
    EXPECT_EQ(got.sections[0].name, std::nullopt);
    // The expected text is the repeated words cut at text_budget bytes, which is the run's own
    // start, since it holds nothing but those words.
    std::string expected;
    while (expected.size() < text_budget) expected += words;
    expected.resize(text_budget);
    EXPECT_TRUE(got.sections[0].text == expected) << "not the run's first characters: " << got.sections[0].text.size()
                                                  << " bytes beginning \"" << got.sections[0].text.substr(0, 40) << "\"";
    // Two notes in this order: first the part-size limit that stops reading the part after 100
    // MiB, then the text budget.
    EXPECT_EQ(got.cut_short, (std::vector<std::string>{"word/document.xml is larger than 100 MiB: only its start is read",
                                                       std::string(budget_reached)}));
}

TEST(Xml, UnusualReferencesGiveNothingAndTheWalkGoesOn) {
    // Traces: "&nbsp;", a name the reader does not define, gives nothing, so "a&nbsp;b" becomes
    // "ab". Code points 0 and 1, a surrogate and values above 10FFFF give nothing. An uppercase
    // "&#X", a bad digit and an empty "&;" give nothing. CDATA is taken literally, while the
    // comment and the processing instruction give no text.
    const std::string body =
        para("before") + para("a&nbsp;b") + para("c&#0;d&#xD800;e&#1;f&#x110000;g") + para("h&unknown;i&#X41;j&#12a;k&;l") +
        "<w:p><w:r><w:t><![CDATA[x &nbsp; <y>]]></w:t></w:r></w:p><!-- & &nbsp; -->" +
        "<?pi & ?>" + para("after &amp;&lt;&gt;&quot;&apos;&#x4E2D;&#20013;&#9;.");
    EXPECT_EQ(word_sections(body), (std::vector<Section>{sec(UnitKind::section, 1, std::nullopt,
                                                               "before\nab\ncdefg\nhijkl\nx &nbsp; <y>\n"
                                                               "after &<>\"'中中\t.")}));
    // A stray "&" is no reference: it is an XML error and ends the walk.
    EXPECT_EQ(word_sections(para("kept") + para("AT&T") + para("lost")),
              (std::vector<Section>{sec(UnitKind::section, 1, std::nullopt, "kept")}));
}

// ---- PowerPoint --------------------------------------------------------------------

namespace {

// The slide, drawing and relationship namespaces that every slide and presentation part here
// declares.
const char* p_ns = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Puts the given paragraphs in the text body of a single shape on one slide.
std::string slide(const std::string& paragraphs) {
    return std::string("<p:sld ") + p_ns + "><p:cSld><p:spTree><p:sp><p:txBody>" + paragraphs +
           "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

std::string a_para(const std::string& runs) { return "<a:p>" + runs + "</a:p>"; }
std::string a_run(const std::string& text) { return "<a:r><a:t>" + text + "</a:t></a:r>"; }

}  // namespace

// The slide list order, not the part names, gives the numbers: rId3 is slide 1, rId2 slide 2, rId9
// slide 3, rId4 slide 4, rId5 slide 5. rId4's target does not exist, so slide 4 has no section,
// but 5 keeps its number. For the duplicated rId9 the later relationship is used. The entry naming
// rId404 and the one without r:id give nothing, and slide9.xml is never listed.
TEST(ReadPowerPoint, SlidesInListOrderMissingOnesKeepTheirNumber) {
    auto dir = fixtures::temp_folder("pptx");
    // Mixes a path with "./" and "..", an absolute target, a duplicated Id and a relationship with
    // a missing target, so one package checks how targets are resolved and which ones are skipped.
    const std::string presentation =
        std::string("<p:presentation ") + p_ns +
        "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId3\"/><p:sldId id=\"257\" r:id=\"rId2\"/>"
        "<p:sldId id=\"258\" r:id=\"rId9\"/><p:sldId id=\"259\" r:id=\"rId4\"/><p:sldId id=\"260\" r:id=\"rId5\"/>"
        "<p:sldId r:id=\"rId404\"/><p:sldId id=\"rId2\"/></p:sldIdLst></p:presentation>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Target=\"slides/slide1.xml\"/>"
        "<Relationship Id=\"rId3\" Target=\"./slides/../slides/slide3.xml\"/>"
        "<Relationship Id=\"rId4\" Target=\"slides/missing.xml\"/>"
        "<Relationship Id=\"rId5\" Target=\"/ppt/slides/slide2.xml\"/>"
        "<Relationship Id=\"rId9\" Target=\"slides/wrong.xml\"/>"
        "<Relationship Id=\"rId9\" Target=\"slides/slide4.xml\"/>"
        "</Relationships>";
    fixtures::write_zip(
        dir / "deck.pptx",
        {{"ppt/presentation.xml", presentation},
         {"ppt/_rels/presentation.xml.rels", rels},
         {"ppt/slides/slide1.xml", slide(a_para(a_run("Second listed")))},
         {"ppt/slides/slide2.xml", slide(a_para(a_run("中国")) + a_para(a_run("市场")) + a_para(a_run("market")))},
         {"ppt/slides/slide3.xml", slide(a_para(a_run("Title") + "<a:br/>" + a_run("ﬁnance  Ａ１")) +
                                         a_para("") + a_para("") + a_para(a_run("  end ")))},
         {"ppt/slides/slide4.xml", slide(a_para(a_run("broken")) + "<a:p><a:r><a:t>x</a:p>")},
         {"ppt/slides/slide9.xml", slide(a_para(a_run("never listed")))}});
    auto got = read_powerpoint(dir / "deck.pptx");
    ASSERT_TRUE(got.ok()) << got.error().text;
    // Slide 1 shows the cleaning: the ligature and full-width characters are folded, double blanks
    // collapse, the two empty paragraphs leave one blank line and "  end " is trimmed. Slide 5
    // joins lines between CJK characters but keeps the break before "market". Slide 3 keeps the
    // text read before its XML error.
    const std::vector<Section> expected = {
        sec(UnitKind::slide, 1, std::nullopt, "Title\nfinance A1\n\nend"),
        sec(UnitKind::slide, 2, std::nullopt, "Second listed"),
        sec(UnitKind::slide, 3, std::nullopt, "broken\nx"),
        sec(UnitKind::slide, 5, std::nullopt, "中国市场\nmarket"),
    };
    EXPECT_EQ(got->sections, expected);
}

namespace {

// A deck whose presentation lists the given relationship ids, each one's
// target "slides/<id>.xml".
fs::path write_deck(const std::string& name, const std::vector<std::string>& listed,
                    const std::vector<std::pair<std::string, std::string>>& slides) {
    // One shared folder for all decks; callers pass distinct names so their files do not overwrite
    // each other.
    static auto dir = fixtures::temp_folder("decks");
    std::string list, rels;
    for (const auto& id : listed) list += "<p:sldId r:id=\"" + id + "\"/>";
    fixtures::Parts parts;
    for (const auto& [id, xml] : slides) {
        // The relationships element is written without a namespace, so these decks also check that
        // the reader accepts that.
        rels += "<Relationship Id=\"" + id + "\" Target=\"slides/" + id + ".xml\"/>";
        parts.push_back({"ppt/slides/" + id + ".xml", xml});
    }
    parts.push_back({"ppt/presentation.xml",
                     std::string("<p:presentation ") + p_ns + "><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>"});
    // The presentation part goes after the slides; the readers find parts by name, so their order
    // in the ZIP does not matter.
    parts.push_back({"ppt/_rels/presentation.xml.rels", "<Relationships>" + rels + "</Relationships>"});
    fixtures::write_zip(dir / name, parts);
    return dir / name;
}

}  // namespace

TEST(ReadPowerPoint, EveryLineBreakCounts) {
    // Shift+Enter writes the break with its run properties inside it.
    const auto path = write_deck(
        "breaks.pptx", {"a"},
        {{"a", slide(a_para(a_run("Revenue growth") + "<a:br><a:rPr lang=\"en-US\" dirty=\"0\"/></a:br>" +
                            a_run("2023 outlook") + "<a:br></a:br>" + a_run("next")) +
                     a_para(a_run("a") + "<a:br/>" + a_run("b")))}});
    auto got = read_powerpoint(path);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(got->sections,
              (std::vector<Section>{sec(UnitKind::slide, 1, std::nullopt, "Revenue growth\n2023 outlook\nnext\na\nb")}));
}

TEST(ReadPowerPoint, APartListedAgainIsNotReadAgain) {
    // 3,000 entries name the same part. The expected "Last" is slide 3,001, so every entry takes a
    // number even though the repeated part is read only once.
    std::vector<std::string> listed(3000, "one");
    listed.push_back("two");
    const auto path = write_deck("repeats.pptx", listed,
                                 {{"one", slide(a_para(a_run("First")))}, {"two", slide(a_para(a_run("Last")))}});
    auto got = read_powerpoint(path);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(got->sections, (std::vector<Section>{sec(UnitKind::slide, 1, std::nullopt, "First"),
                                                  sec(UnitKind::slide, 3001, std::nullopt, "Last")}));
}

TEST(ReadPowerPoint, Failures) {
    auto dir = fixtures::temp_folder("pptx-bad");
    fixtures::write_zip(dir / "none.pptx", {{"ppt/slides/slide1.xml", slide("")}});
    // A ZIP with slides but no ppt/presentation.xml is reported as not being a PowerPoint file.
    EXPECT_EQ(read_powerpoint(dir / "none.pptx").error().text, "not a PowerPoint file (no presentation part)");
    // The slide list is never closed, so parsing the presentation part fails and the error carries
    // the parser's reason after the fixed prefix.
    fixtures::write_zip(dir / "damaged.pptx", {{"ppt/presentation.xml", "<p:presentation><p:sldIdLst></p:presentation>"}});
    auto damaged = read_powerpoint(dir / "damaged.pptx");
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().text.rfind("the PowerPoint file is damaged: ", 0), 0u);
    // Checks that some detail follows the prefix, not just the bare prefix.
    EXPECT_GT(damaged.error().text.size(), std::string("the PowerPoint file is damaged: ").size());
    fixtures::write_file(dir / "text.pptx", "plain text");
    // Plain text is not a ZIP, so this fails the same way as the protected Word file.
    EXPECT_EQ(read_powerpoint(dir / "text.pptx").error().text, failed_package);
}

// ---- Excel -------------------------------------------------------------------------

namespace {

// Spreadsheet parts use a default namespace, so their elements carry no prefix, unlike the Word
// and slide parts.
const char* x_ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string workbook(const std::string& sheets) {
    return std::string("<workbook ") + x_ns + "><sheets>" + sheets + "</sheets></workbook>";
}

std::string worksheet(const std::string& rows) {
    return std::string("<worksheet ") + x_ns + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// Builds a relationships part from (Id, Target) pairs, in the given order.
std::string rels_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : entries) out += "<Relationship Id=\"" + id + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// A row numbered r holding one cell with the value r * 10; row 7 holds 70, which lets expected
// lines be rebuilt from the row number alone.
std::string number_row(std::uint32_t r) {
    return "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 10) + "</v></c></row>";
}

}  // namespace

TEST(ReadExcel, CellsRowsAndSections) {
    auto dir = fixtures::temp_folder("xlsx");
    const std::string strings =
        std::string("<sst ") + x_ns +
        "><si><t>Alpha</t></si>"
        "<si><r><t>Be</t></r><r><rPr><b/></rPr><t>ta</t></r><rPh sb=\"0\" eb=\"1\"><t>ベータ</t></rPh></si>"
        "<si><t xml:space=\"preserve\">  two\n words  </t></si></sst>";
    // Traces for row 1: shared index " 1 " is trimmed to 1, giving "Beta" from both runs without
    // the phonetic text. Booleans give TRUE and FALSE. Index 99 and the index "x" give nothing and
    // add no separator. The formula cell gives its cached value 3. Rows: the row without r becomes
    // 8, one after 7. "+12" parses as 12. Row 9 is blank and omitted, yet the row "x" after it
    // becomes 10.
    const std::string first =
        worksheet("<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v> 1 </v></c><c t=\"b\"><v>1</v></c>"
                  "<c t=\"b\"><v>0</v></c><c t=\"s\"><v>99</v></c><c t=\"s\"><v>x</v></c><c><v> 12.5 </v></c>"
                  "<c t=\"inlineStr\"><is><t>  a \n\t b </t></is></c><c t=\"s\"><v>2</v></c><c r=\"Z1\"/>"
                  "<c><f>SUM(A1)</f><v>3</v></c></row>"
                  "<row r=\"7\"><c><v>seven</v></c></row><row><c><v>eight</v></c></row>"
                  "<row r=\"+12\"><c><v>twelve</v></c></row><row r=\"9\"><c><v> </v></c></row>"
                  "<row r=\"x\"><c><v>ten</v></c></row>");
    std::string hundred;
    for (std::uint32_t r = 1; r <= 100; ++r) hundred += number_row(r);
    // "Gone" points at a missing part and "Empty" holds no values, so neither gives a section, but
    // both keep their positions: Data, fourth in the list, is sheet 4.
    fixtures::write_zip(
        dir / "book.xlsx",
        {{"xl/workbook.xml", workbook("<sheet name=\"Q1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                      "<sheet name=\"Gone\" sheetId=\"2\" r:id=\"rId2\"/>"
                                      "<sheet name=\"Empty\" sheetId=\"3\" r:id=\"rId4\"/>"
                                      "<sheet name=\"Data\" sheetId=\"4\" r:id=\"rId3\"/>")},
         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/sheet1.xml"},
                                                 {"rId2", "worksheets/gone.xml"},
                                                 {"rId3", "/xl/worksheets/sheet3.xml"},
                                                 {"rId4", "worksheets/empty.xml"}})},
         {"xl/sharedStrings.xml", strings},
         {"xl/worksheets/sheet1.xml", first},
         {"xl/worksheets/empty.xml", worksheet("<row r=\"1\"/><row r=\"2\"><c r=\"A2\"/></row>")},
         {"xl/worksheets/sheet3.xml", worksheet(hundred)}});
    auto got = read_excel(dir / "book.xlsx");
    ASSERT_TRUE(got.ok()) << got.error().text;
    ASSERT_EQ(got->sections.size(), 4u);
    // The range in the name runs from the first to the last row listed, 1 to 10, not up to the
    // largest number, 12.
    EXPECT_EQ(got->sections[0], sec(UnitKind::sheet, 1, "Q1 · 1–10",
                                   "1: Alpha | Beta | TRUE | FALSE | 12.5 | a b | two words | 3\n"
                                   "7: seven\n8: eight\n12: twelve\n10: ten"));
    auto line = [](std::uint32_t r) { return std::to_string(r) + ": " + std::to_string(r * 10); };
    auto lines = [&](std::uint32_t from, std::uint32_t to) {
        std::string out;
        for (auto r = from; r <= to; ++r) out += (out.empty() ? "" : "\n") + line(r);
        return out;
    };
    // 100 rows split into groups of 40, 40 and 20. Each later group repeats row 1 as its first
    // line, so the header row travels with every group.
    EXPECT_EQ(got->sections[1], sec(UnitKind::sheet, 4, "Data · 1–40", lines(1, 40)));
    EXPECT_EQ(got->sections[2], sec(UnitKind::sheet, 4, "Data · 41–80", line(1) + "\n" + lines(41, 80)));
    EXPECT_EQ(got->sections[3], sec(UnitKind::sheet, 4, "Data · 81–100", line(1) + "\n" + lines(81, 100)));
}

TEST(ReadExcel, ALongSheetNameIsCutKeepingTheRows) {
    auto dir = fixtures::temp_folder("xlsx-long-name");
    std::string name;
    for (int i = 0; i < 400; ++i) name += "表";
    std::string rows;
    for (std::uint32_t r = 1; r <= 50; ++r) rows += number_row(r);
    fixtures::write_zip(dir / "book.xlsx",
                        {{"xl/workbook.xml", workbook("<sheet name=\"" + name + "\" sheetId=\"1\" r:id=\"rId1\"/>")},
                         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/sheet1.xml"}})},
                         {"xl/worksheets/sheet1.xml", worksheet(rows)}});
    auto got = read_excel(dir / "book.xlsx");
    ASSERT_TRUE(got.ok()) << got.error().text;
    ASSERT_EQ(got->sections.size(), 2u);
    // " · 1–40" is 7 characters, " · 41–50" 8: the name with its rows is 300.
    EXPECT_EQ(got->sections[0].name, std::string(first_chars(name, name_limit - 7)) + " · 1–40");
    EXPECT_EQ(got->sections[1].name, std::string(first_chars(name, name_limit - 8)) + " · 41–50");
    // Checks that the cut name plus its range lands exactly on name_limit characters.
    EXPECT_EQ(char_count(*got->sections[0].name), name_limit);
}

TEST(ReadExcel, RowAndCellLimits) {
    auto dir = fixtures::temp_folder("xlsx-limits");
    std::string wide = "<row r=\"1\">";
    // Row 1 has 250 cells, but only 200 are expected to be kept.
    for (int c = 1; c <= 250; ++c) wide += "<c><v>" + std::to_string(c) + "</v></c>";
    wide += "</row>";
    std::string tall;
    // Rows 2 to 20,010 make 20,010 rows in all; rows past 20,000 are expected to be dropped.
    for (std::uint32_t r = 2; r <= 20'010; ++r) tall += number_row(r);
    fixtures::write_zip(dir / "big.xlsx",
                        {{"xl/workbook.xml", workbook("<sheet name=\"S\" r:id=\"rId1\"/>")},
                         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/s.xml"}})},
                         {"xl/worksheets/s.xml", worksheet(wide + tall)}});
    auto got = read_excel(dir / "big.xlsx");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->sections.size(), 500u);  // 20,000 rows in groups of 40
    const auto& first_line = got->sections.front().text.substr(0, got->sections.front().text.find('\n'));
    // 199 separators means 200 cells, and the line ending in "| 200" shows that the first 200 are
    // the ones kept.
    EXPECT_EQ(std::count(first_line.begin(), first_line.end(), '|'), 199);
    EXPECT_EQ(first_line.substr(first_line.size() - 5), "| 200");
    // The last of the 500 groups covers rows 19,961 to 20,000, so the cut happens at exactly
    // 20,000 rows.
    EXPECT_EQ(got->sections.back().name, "S · 19961–20000");
}

TEST(ReadExcel, APartListedAgainIsNotReadAgain) {
    auto dir = fixtures::temp_folder("xlsx-repeat");
    // rId1 and rId2 resolve to the same part, xl/worksheets/s.xml, one relative and one absolute.
    // B is skipped as a repeat, but C is still sheet 3.
    fixtures::write_zip(dir / "twice.xlsx",
                        {{"xl/workbook.xml", workbook("<sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId2\"/>"
                                                      "<sheet name=\"C\" r:id=\"rId3\"/>")},
                         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/s.xml"},
                                                                 {"rId2", "/xl/worksheets/s.xml"},
                                                                 {"rId3", "worksheets/t.xml"}})},
                         {"xl/worksheets/s.xml", worksheet(number_row(1))},
                         {"xl/worksheets/t.xml", worksheet(number_row(2))}});
    auto got = read_excel(dir / "twice.xlsx");
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(got->sections, (std::vector<Section>{sec(UnitKind::sheet, 1, "A · 1–1", "1: 10"),
                                                  sec(UnitKind::sheet, 3, "C · 2–2", "2: 20")}));
}

TEST(ReadExcel, Failures) {
    auto dir = fixtures::temp_folder("xlsx-bad");
    fixtures::write_zip(dir / "none.xlsx", {{"xl/styles.xml", "<x/>"}});
    EXPECT_EQ(read_excel(dir / "none.xlsx").error().text, "not an Excel file (no workbook part)");
    // The sheets element is never closed, so the workbook part fails to parse and the whole read
    // fails.
    fixtures::write_zip(dir / "damaged.xlsx", {{"xl/workbook.xml", "<workbook><sheets></workbook>"}});
    auto damaged = read_excel(dir / "damaged.xlsx");
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().text.rfind("the Excel file is damaged: ", 0), 0u);
    // Parts that cannot be read are skipped, not fatal.
    fixtures::write_zip(dir / "broken-parts.xlsx",
                        {{"xl/workbook.xml", workbook("<sheet name=\"S\" r:id=\"rId1\"/>")},
                         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/s.xml"}}) + "<oops"},
                         {"xl/sharedStrings.xml", "<sst><si><t>kept</t></si><si><t>lost</si></sst>"},
                         {"xl/worksheets/s.xml", worksheet("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
                                                           "</row><row><c><v>2</v></c></row><row><c>")}});
    auto got = read_excel(dir / "broken-parts.xlsx");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->sections, (std::vector<Section>{sec(UnitKind::sheet, 1, "S · 1–2", "1: kept\n2: 2")}));
}

// ---- stopping at the text budget ---------------------------------------------------

TEST(Budget, StoppingEarlyChangesNothingThatIsKept) {
    auto dir = fixtures::temp_folder("budget");
    std::string body, slides_list, rels, rows;
    fixtures::Parts deck;
    // A paragraph and a table cell long enough that the walk stops inside them.
    std::string words;
    // Each word is followed by two blanks, so cleaning has to collapse them wherever a reader
    // stops early.
    for (int i = 0; i < 150; ++i) words += "word" + std::to_string(i) + "  ";
    body += para("   " + words) + "<w:tbl><w:tr><w:tc>" + para("short") + "</w:tc><w:tc>" + para(words) +
            para(words) + "</w:tc></w:tr></w:tbl>";
    for (int i = 1; i <= 30; ++i) {
        // Every seventh paragraph (7, 14, 21, 28) is bold and so starts a named section, which
        // puts section breaks inside the budget range.
        body += (i % 7 == 0 ? bold("Head " + std::to_string(i)) : para("paragraph number " + std::to_string(i)));
        body += "<w:tbl><w:tr><w:tc>" + para("cell " + std::to_string(i)) + "</w:tc><w:tc>" + para("x") +
                "</w:tc></w:tr></w:tbl>";
        slides_list += "<p:sldId r:id=\"rId" + std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Target=\"slides/s" + std::to_string(i) + ".xml\"/>";
        deck.push_back({"ppt/slides/s" + std::to_string(i) + ".xml",
                        slide(a_para(a_run("slide text " + std::to_string(i))))});
    }
    // 120 rows fill three groups of 40 in each of the two sheets.
    for (std::uint32_t r = 1; r <= 120; ++r)
        rows += "<row><c><v>value " + std::to_string(r) + "</v></c><c><v>more</v></c></row>";
    fixtures::write_docx(dir / "d.docx", body);
    deck.push_back({"ppt/presentation.xml", std::string("<p:presentation ") + p_ns + "><p:sldIdLst>" + slides_list +
                                                "</p:sldIdLst></p:presentation>"});
    deck.push_back({"ppt/_rels/presentation.xml.rels", "<Relationships>" + rels + "</Relationships>"});
    fixtures::write_zip(dir / "p.pptx", deck);
    fixtures::write_zip(dir / "x.xlsx", {{"xl/workbook.xml", workbook("<sheet name=\"A\" r:id=\"rId1\"/>"
                                                                      "<sheet name=\"B\" r:id=\"rId2\"/>")},
                                         {"xl/_rels/workbook.xml.rels",
                                          rels_of({{"rId1", "worksheets/s.xml"}, {"rId2", "worksheets/t.xml"}})},
                                         {"xl/worksheets/s.xml", worksheet(rows)},
                                         {"xl/worksheets/t.xml", worksheet(rows)}});

    using Reader = Result<Extracted> (*)(const fs::path&, std::size_t);
    // All three readers share the signature (path, budget), so one loop runs them all.
    const std::pair<const char*, Reader> readers[] = {
        {"d.docx", read_word}, {"p.pptx", read_powerpoint}, {"x.xlsx", read_excel}};
    for (const auto& [name, reader] : readers) {
        // The full read with the normal budget is the reference; `total` is its length in
        // characters.
        auto whole = reader(dir / name, text_budget)->sections;
        std::size_t total = 0;
        for (const auto& s : whole) total += char_count(s.text);
        // Covers a single character, budgets that end inside a word, a paragraph or a table cell,
        // half the text, one character short of all of it, and exactly all of it.
        for (std::size_t budget : {std::size_t{1}, std::size_t{17}, std::size_t{250}, std::size_t{1'500},
                                   std::size_t{2'500}, total / 2, total - 1, total}) {
            auto early = reader(dir / name, budget)->sections;
            // Both sides are capped to the same budget before comparing, so an early stop may keep
            // extra text past the budget but must not change anything inside it.
            EXPECT_EQ(cap_sections(early, budget), cap_sections(whole, budget)) << name << " budget " << budget;
        }
    }
}

// ---- XML and relationship helpers ---------------------------------------------------

TEST(Xml, UnusualReferencesInSheetsAndSlides) {
    auto dir = fixtures::temp_folder("refs");
    // "&nbsp;" in the sheet name and in a shared string gives nothing, so "Q1" and "twowords" are
    // expected. "&#0;" is dropped from "four".
    fixtures::write_zip(
        dir / "refs.xlsx",
        {{"xl/workbook.xml", workbook("<sheet name=\"Q&nbsp;1\" r:id=\"rId1\"/>")},
         {"xl/_rels/workbook.xml.rels", rels_of({{"rId1", "worksheets/s.xml"}})},
         {"xl/sharedStrings.xml", std::string("<sst ") + x_ns +
                                      "><si><t>one</t></si><si><t>two&nbsp;words</t></si><si><t>three</t></si>"
                                      "<si><t>four&#0;</t></si></sst>"},
         {"xl/worksheets/s.xml", worksheet("<row><c t=\"s\"><v>0</v></c></row><row><c t=\"s\"><v>1</v></c></row>"
                                           "<row><c t=\"s\"><v>2</v></c></row><row><c t=\"s\"><v>3</v></c></row>")}});
    auto book = read_excel(dir / "refs.xlsx");
    ASSERT_TRUE(book.ok()) << book.error().text;
    EXPECT_EQ(book->sections, (std::vector<Section>{sec(UnitKind::sheet, 1, "Q1 · 1–4",
                                                       "1: one\n2: twowords\n3: three\n4: four")}));

    // The surrogate reference ends its run with just "z", and the walk goes on to read "end".
    const auto deck = write_deck("refs.pptx", {"a"},
                                 {{"a", slide(a_para(a_run("x&nbsp;y")) + a_para(a_run("z&#xD800;")) + a_para(a_run("end")))}});
    auto slides = read_powerpoint(deck);
    ASSERT_TRUE(slides.ok()) << slides.error().text;
    EXPECT_EQ(slides->sections, (std::vector<Section>{sec(UnitKind::slide, 1, std::nullopt, "xy\nz\nend")}));
}

TEST(Xml, NamesAndReferences) {
    // Everything up to the last colon is dropped, so "a:b:c" gives "c"; a name without a colon is
    // returned as it is.
    EXPECT_EQ(local_name("w:t"), "t");
    EXPECT_EQ(local_name("a:b:c"), "c");
    EXPECT_EQ(local_name("t"), "t");

    // Each entry is the text between '&' and ';'. Decimal references may have leading zeros
    // ("#0000065" gives "A"). An uppercase "X", an empty number, zero, a surrogate, a value above
    // 10FFFF, a bad digit and unknown names all give nothing.
    const std::pair<const char*, const char*> refs[] = {
        {"lt", "<"},  {"gt", ">"},   {"amp", "&"},   {"quot", "\""},    {"apos", "'"},
        {"#65", "A"}, {"#x4e2d", "中"}, {"#X41", ""}, {"#x", ""},        {"#", ""},
        {"#0", ""},   {"#xD800", ""}, {"#x110000", ""}, {"#12a", ""}, {"nbsp", ""}, {"#0000065", "A"},
    };
    for (const auto& [name, expected] : refs) {
        // Starting from "[" shows that unescape_xml appends to `out` and does not replace it.
        std::string out = "[";
        unescape_xml(name, out);
        EXPECT_EQ(out, std::string("[") + expected) << name;
    }
}

TEST(Xml, AttributesByLocalName) {
    // Attribute values use both quote styles. The w:b element has a newline and a tab before "/>",
    // which the next steps expect to be read as self-closing.
    XmlPull xml(R"(<root><sldId id="256" r:id="rId2" xmlns:r="urn:r"/><sheet id="plain" name="S&amp;P" t:name="later" xmlns:t="urn:t"/><a:br xmlns:a="urn:a" /><w:b w:val="0"
 xmlns:w="urn:w"	/><b></b></root>)");
    ASSERT_EQ(xml.next(), XmlPull::Event::start);
    ASSERT_EQ(xml.next(), XmlPull::Event::empty);
    EXPECT_EQ(xml.name(), "sldId");
    // rel_id picks the prefixed r:id, while attr(xml, "id") returns the plain id, 256.
    EXPECT_EQ(rel_id(xml), "rId2");
    EXPECT_EQ(attr(xml, "id"), "256");
    ASSERT_EQ(xml.next(), XmlPull::Event::empty);
    // The sheet element has only an unprefixed id, so rel_id finds nothing.
    EXPECT_FALSE(rel_id(xml));
    // With both name and t:name present, the first is returned, and its "&amp;" is unescaped.
    EXPECT_EQ(attr(xml, "name"), "S&P");
    // Attribute names are matched case-sensitively.
    EXPECT_FALSE(attr(xml, "Name"));
    // Self-closing also with blanks before "/>"; a start and end pair is not.
    ASSERT_EQ(xml.next(), XmlPull::Event::empty);
    EXPECT_EQ(xml.name(), "br");
    ASSERT_EQ(xml.next(), XmlPull::Event::empty);
    EXPECT_EQ(attr(xml, "val"), "0");
    // <b></b> gives a start event and then an end event, not one empty event.
    ASSERT_EQ(xml.next(), XmlPull::Event::start);
    EXPECT_EQ(xml.name(), "b");
    ASSERT_EQ(xml.next(), XmlPull::Event::end);
    EXPECT_EQ(xml.name(), "b");
    ASSERT_EQ(xml.next(), XmlPull::Event::end);
    EXPECT_EQ(xml.name(), "root");
    EXPECT_EQ(xml.next(), XmlPull::Event::done);
}

TEST(Rels, TargetsResolveAgainstTheirFolder) {
    // A leading slash means the package root, and ".." that climbs past the root stops there
    // ("../../../a.xml" gives "a.xml"). Repeated slashes and "." parts are dropped.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ppt/", "slides/slide1.xml", "ppt/slides/slide1.xml"},
        {"xl/", "../media/x.xml", "media/x.xml"},
        {"xl/", "/xl/worksheets/s.xml", "xl/worksheets/s.xml"},
        {"xl/", "../../../a.xml", "a.xml"},
        {"/ppt//x/", "./../slides//s.xml", "ppt/slides/s.xml"},
    };
    for (const auto& [folder, target, expected] : cases) EXPECT_EQ(resolve_target(folder, target), expected) << target;
}

// ---- text cleaning ------------------------------------------------------------------

TEST(CleanText, Cases) {
    // Traces: ligatures and full-width forms are folded. A single line break between two CJK or
    // Hangul characters is removed, CRLF included, but a break between CJK and Latin is kept.
    // Blank lines keep at most one empty line. Runs of blanks and tabs, U+3000 and U+00A0, become
    // one space. Leading and trailing blank lines go, and empty input stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"ﬁnance", "finance"},
        {"Ａ１", "A1"},
        {"中国\n市场", "中国市场"},
        {"中国\r\n市场\n이다", "中国市场이다"},
        {"中国\nmarket", "中国\nmarket"},
        {"中国\n\n市场", "中国\n\n市场"},
        {"  a \t b  ", "a b"},
        {"one\n\n\n\ntwo", "one\n\ntwo"},
        {"\n\n  \nlead", "lead"},
        {"a\u3000\u00A0b\r\nc\r", "a b\nc"},
        {"tail\n \n", "tail"},
        {"", ""},
    };
    // The input is streamed with a failure, so each mismatch names its case.
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_text(in), out) << in;
}
