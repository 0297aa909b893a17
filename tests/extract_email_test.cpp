// Tests of the e-mail reader: header lines, the body it picks, attachment names
// and the tidying of the result.
#include <gtest/gtest.h>

#include "extract_fixtures.h"
#include "reader/formats.h"

using namespace folders::extract;

namespace {

// The folder and counter are static, so every call in the process writes a new file (m1.eml,
// m2.eml and so on) in one shared folder, and no test overwrites another's message.
Result<Extracted> read_mail(const std::string& message) {
    static auto dir = fixtures::temp_folder("email");
    static int n = 0;
    auto path = dir / ("m" + std::to_string(++n) + ".eml");
    fixtures::write_file(path, message);
    return read_email(path);
}

}  // namespace

// The expected text shows what the reader does. Quotes around display names go, and the empty
// address "<>" is dropped. A group name and its closing ";" go. The date is rewritten with its
// offset, and the encoded subject is decoded with trailing spaces removed. The plain part wins
// over the HTML one and is decoded in its declared charset, with blank-line runs collapsed to one.
// Attachments are named by filename or Content-Type name, the text/plain attachment is not taken
// as the body, and the nameless part is omitted.
TEST(ReadEmail, HeadersBodyAndAttachments) {
    const std::string message =
        "From: \"Zhang, Alice\" <alice@example.com>\r\n"
        "To: bob@example.com, Carol <carol@example.com>, <>\r\n"
        "Cc: Deal team: dan@example.com, \"Eve\" <eve@example.com>;\r\n"
        "Date: Tue, 5 Mar 2024 09:30:00 +0800\r\n"
        "Subject: =?UTF-8?B?VGVybSBzaGVldCDmnaHmrL4=?=  \r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
        "\r\n"
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
        "\r\n"
        "--alt\r\n"
        "Content-Type: text/plain; charset=gbk\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "UGxlYXNlIHJldmlldyAgIA0KDQoNCg0K1tC5+srQs6E=\r\n"
        "--alt\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "\r\n"
        "<p>HTML version</p>\r\n"
        "--alt--\r\n"
        "--outer\r\n"
        "Content-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=\"terms.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERi0=\r\n"
        "--outer\r\n"
        "Content-Type: image/png; name=\"chart.png\"\r\n"
        "Content-Disposition: inline\r\n"
        "\r\n"
        "x\r\n"
        "--outer\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
        "\r\n"
        "not the body\r\n"
        "--outer\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n"
        "nameless\r\n"
        "--outer--\r\n";
    auto got = read_mail(message);
    ASSERT_TRUE(got.ok()) << got.error().text;
    // A whole message is one section, numbered 1 and named after its decoded subject.
    ASSERT_EQ(got->sections.size(), 1u);
    const auto& s = got->sections[0];
    EXPECT_EQ(s.unit, UnitKind::section);
    EXPECT_EQ(s.number, 1u);
    EXPECT_EQ(s.name, "Term sheet 条款");
    EXPECT_EQ(s.text,
              "From: Zhang, Alice <alice@example.com>\n"
              "To: bob@example.com, Carol <carol@example.com>\n"
              "Cc: dan@example.com, Eve <eve@example.com>\n"
              "Date: 2024-03-05T09:30:00+08:00\n"
              "Subject: Term sheet 条款\n"
              "\n"
              "Please review\n"
              "\n"
              "中国市场\n"
              "\n"
              "Attachments: terms.pdf, chart.png, notes.txt");
}

TEST(ReadEmail, OnlyWhatIsThere) {
    struct Case {
        const char* what;
        std::string message;
        std::optional<std::string> name;
        std::string text;
    };
    // The cases show more rules: trailing spaces are cut from each line, an all-space subject
    // gives no name, and +0000 is written as Z. An unreadable date is dropped together with the
    // blank line when no body remains. From HTML, the head, style and script are dropped, and
    // blocks and br become line breaks.
    const Case cases[] = {
        {"from, subject and body only",
         "From: a@example.com\nSubject: Hello\n\nBody line   \n\n\n\nSecond\n", "Hello",
         "From: a@example.com\nSubject: Hello\n\nBody line\n\nSecond"},
        {"empty subject has no name, UTC date ends in Z",
         "From: a@example.com\nDate: Fri, 1 Mar 2024 23:05:09 +0000\nSubject:   \n\nx\n", std::nullopt,
         "From: a@example.com\nDate: 2024-03-01T23:05:09Z\n\nx"},
        {"negative zone offset", "Date: Fri, 1 Mar 2024 08:00:00 -0530\n\nx\n", std::nullopt,
         "Date: 2024-03-01T08:00:00-05:30\n\nx"},
        {"unreadable date is left out", "Date: someday\nSubject: S\n\n\n", "S", "Subject: S"},
        {"HTML body when there is no plain one",
         "Subject: H\nContent-Type: text/html; charset=utf-8\n\n"
         "<html><head><title>t</title><style>p{}</style></head><body><p>First  para</p>"
         "<script>var x;</script><div>Second <b>bold</b></div>Third<br>Fourth</body></html>\n",
         "H", "Subject: H\n\nFirst para\nSecond bold\nThird\nFourth"},
    };
    for (const auto& c : cases) {
        auto got = read_mail(c.message);
        ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text;
        ASSERT_EQ(got->sections.size(), 1u) << c.what;
        EXPECT_EQ(got->sections[0].name, c.name) << c.what;
        EXPECT_EQ(got->sections[0].text, c.text) << c.what;
    }
}

// A zero-byte file counts as unreadable, while a file of only blank lines is read and reports that
// it has no text.
TEST(ReadEmail, NothingToReadGivesNoText) {
    static auto dir = fixtures::temp_folder("email-doc");
    fixtures::write_file(dir / "zero.eml", "");
    EXPECT_EQ(read_document(dir / "zero.eml"), Outcome::failed("the email could not be read"));
    fixtures::write_file(dir / "empty.eml", "\n\n");
    EXPECT_EQ(read_document(dir / "empty.eml"), Outcome::no_text());
}

TEST(ReadEmail, HtmlNestedDeepIsReadWhole) {
    // Depths on both sides of 256 up to 100,000 must all give the same text with nothing reported
    // as cut short.
    for (int depth : {255, 256, 300, 5000, 100'000}) {
        std::string html = "<html><body><p>top</p>";
        for (int i = 0; i < depth; ++i) html += "<div>";
        html += "deep <b>text</b>";
        for (int i = 0; i < depth; ++i) html += "</div>";
        html += "<p>after</p></body></html>";
        auto got = read_mail("Subject: D\nContent-Type: text/html\n\n" + html + "\n");
        ASSERT_TRUE(got.ok()) << depth;
        ASSERT_EQ(got->sections.size(), 1u);
        EXPECT_EQ(got->sections[0].text, "Subject: D\n\ntop\ndeep text\nafter") << depth;
        EXPECT_TRUE(got->cut_short.empty()) << depth;
    }
}

TEST(ReadEmail, BodiesInOtherCharsets) {
    const std::pair<std::string, std::string> cases[] = {
        // No charset said: found by detection.
        {"Content-Type: text/plain\n\nCaf\xE9 r\xE9sum\xE9 \x96 \x93quoted\x94 na\xEFve fa\xE7" "ade \x80" "100\n",
         "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D na\xC3\xAFve fa\xC3\xA7" "ade \xE2\x82\xAC" "100"},
        // "us-ascii" said of UTF-8 text.
        {"Content-Type: text/plain; charset=us-ascii\n\n\xE4\xB8\xAD\xE6\x96\x87 text\n", "中文 text"},
        // Quoted-printable in the declared charset, NULs left out.
        {"Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\nna=EFve=00 =\nword\n",
         "naïve word"},
    };
    // One folder for these cases, with its own counter, so each message gets a fresh file and a
    // subject prefix that the expected section repeats.
    static auto dir = fixtures::temp_folder("email-charsets");
    int n = 0;
    for (const auto& [message, body] : cases) {
        const auto path = dir / ("m" + std::to_string(++n) + ".eml");
        fixtures::write_file(path, "Subject: S\n" + message);
        EXPECT_EQ(read_document(path), Outcome::read({Section{UnitKind::section, 1, "S", "Subject: S\n\n" + body}}))
            << message;
    }
}

TEST(ReadEmail, StoppingAtTheBudgetChangesNothingThatIsKept) {
    std::string plain, html = "<html><body>";
    // The bodies mix trailing spaces, runs of blank lines, indented lines, nested divs and double
    // br, so cut points land inside text that tidying changes.
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        plain += "Line " + n + " of the   body   \r\n" + (i % 7 == 0 ? "\r\n\r\n  \r\n" : "") + (i % 11 == 0 ? "  indented\n" : "");
        html += "<p>Para " + n + " <b>bold</b>\n  text</p>" + (i % 5 == 0 ? "<div><div>  nested " + n + "</div></div>" : "") +
                (i % 9 == 0 ? "<br><br>" : "");
    }
    html += "</body></html>";
    const std::string messages[] = {
        "From: a@example.com\nSubject: Plain\n\n" + plain,
        "From: a@example.com\nSubject: Html\nContent-Type: text/html; charset=utf-8\n\n" + html,
    };
    static auto dir = fixtures::temp_folder("email-budget");
    int n = 0;
    for (const auto& message : messages) {
        const auto path = dir / ("b" + std::to_string(++n) + ".eml");
        fixtures::write_file(path, message);
        auto whole = read_email(path);
        ASSERT_EQ(whole->sections.size(), 1u);
        EXPECT_TRUE(whole->cut_short.empty());
        // total is the whole text's size as char_count measures it, and the budgets are taken
        // against it.
        const std::size_t total = char_count(whole->sections[0].text);
        for (std::size_t budget : {std::size_t{1}, std::size_t{40}, std::size_t{333}, total / 2, total - 1, total}) {
            auto early = read_email(path, budget);
            // Capping the early-stopped read and the full read to the same budget must give
            // identical sections: stopping early may drop only what the cap would drop.
            EXPECT_EQ(cap_sections(early->sections, budget), cap_sections(whole->sections, budget))
                << "message " << n << " budget " << budget;
            // The body reader counts the budget for the body alone.
            if (budget <= total / 2) {
                EXPECT_FALSE(early->cut_short.empty()) << "message " << n << " budget " << budget;
            }
            // At the full total nothing may be reported as cut short.
            if (budget == total) {
                EXPECT_TRUE(early->cut_short.empty()) << "message " << n;
            }
        }
    }
}

TEST(ReadEmail, EncodedBodyReadToItsEnd) {
    // A stretch of the encoded body that decodes to nothing must not end the reading.
    const std::string body = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nQUJD\n" +
                             std::string(20'000, '\n') + "REVG\n";  // "ABC", "DEF"
    // The 20,000 newlines between the two encoded chunks decode to nothing, yet the reading
    // continues to the second chunk, and nothing is reported as cut short.
    auto got = read_mail("Subject: B\n" + body);
    ASSERT_EQ(got->sections.size(), 1u);
    EXPECT_EQ(got->sections[0].text, "Subject: B\n\nABCDEF");
    EXPECT_TRUE(got->cut_short.empty());
}

TEST(ReadEmail, AHugeHeaderFieldIsCutAndTheRestOfTheMessageIsStillRead) {
    // A subject of 200,000 bytes on one line, then a field folded over 20,000
    // lines: each is cut at 64 KiB, and the fields, parts and body after them
    // are read as usual.
    std::string subject;
    while (subject.size() < 200'000) subject += "Deal terms ";
    // One header field continued over 20,000 folded lines, the second case of the 64 KiB cut.
    std::string folded = "X-Notes: note";
    for (int i = 0; i < 20'000; ++i) folded += "\r\n note " + std::to_string(i);
    auto got = read_mail("From: ana@example.com\r\nSubject: " + subject + "\r\n" + folded +
                         "\r\nTo: bo@example.com\r\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
                         "\r\n"
                         "--b\r\n"
                         "Content-Type: text/plain\r\n"
                         "\r\n"
                         "See the terms.\r\n"
                         "--b\r\n"
                         "Content-Type: application/pdf\r\n"
                         "Content-Disposition: attachment; filename=\"terms.pdf\"\r\n"
                         "\r\n"
                         "x\r\n"
                         "--b--\r\n");
    ASSERT_TRUE(got.ok()) << got.error().text;
    ASSERT_EQ(got->sections.size(), 1u);
    const auto& s = got->sections[0];
    ASSERT_TRUE(s.name);
    // The field's first 64 KiB, "Subject: " included, trimmed. (Compared by
    // hand, so that a failure does not print the whole subject.)
    EXPECT_TRUE(*s.name == trim(subject.substr(0, 64 * 1024 - 9))) << s.name->size() << " bytes";
    // The header lines come out as From, To, then Subject, though Subject came before To in the
    // message; the X-Notes field does not appear in the text.
    EXPECT_TRUE(s.text.starts_with("From: ana@example.com\nTo: bo@example.com\nSubject: Deal terms "))
        << s.text.substr(0, 100);
    EXPECT_TRUE(s.text.ends_with(*s.name + "\n\nSee the terms.\n\nAttachments: terms.pdf"))
        << s.text.substr(s.text.size() - std::min<std::size_t>(s.text.size(), 100));
}
