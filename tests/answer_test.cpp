// Tests of the answer renderer: Markdown in, HTML that a page may insert out.
#include "documents/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using documents::answer::to_html;

// One renderer case: a name for the failure message, the Markdown, the source count and the exact
// HTML expected.
struct Case {
    const char* name;
    std::string markdown;
    // Citation markers become buttons only for numbers from 1 to this count; with 0, every marker
    // stays text.
    std::uint64_t sources;
    std::string html;
};

// The exact markup expected for the marker of source n; for example, button(2) is a button with
// data-ref="2" that shows "[L2]".
std::string button(int n) {
    return "<button type=\"button\" class=\"cite\" data-ref=\"" + std::to_string(n) + "\">[L" + std::to_string(n) +
           "]</button>";
}

// Every expected paragraph ends in a newline, so para is joined directly to the next block.
std::string para(const std::string& inner) { return "<p>" + inner + "</p>\n"; }

const std::vector<Case>& cases() {
    // Links keep only http, https and site paths and turn the rest into "#". A marker list splits
    // on commas or semicolons, full-width ones too, keeps duplicates and accepts a plus sign and
    // leading zeros. Any number past the source count, a trailing separator, a lower-case l or an
    // inner space leaves the whole marker as text, as "[L1, L9]" stays with 3 sources. After a
    // failed start the scan goes on, so "[L[L1]" still gives one button.
    static const std::vector<Case> table = {
        {"empty", "", 3, ""},
        {"plain paragraph", "Deal size is $40m.", 0, para("Deal size is $40m.")},
        {"bytes that are not UTF-8", "bad \xFF byte\xC3", 0, para("bad \xEF\xBF\xBD byte\xEF\xBF\xBD")},

        // Raw HTML shows as typed, whatever it tries.
        {"inline script", "Hi <script>alert(1)</script> there", 0,
         para("Hi &lt;script&gt;alert(1)&lt;/script&gt; there")},
        {"html block", "<div onclick=\"steal()\">x</div>", 0,
         para("&lt;div onclick=&quot;steal()&quot;&gt;x&lt;/div&gt;")},
        {"event handler block", "<img src=x onerror=alert(1)>", 0, para("&lt;img src=x onerror=alert(1)&gt;")},
        {"inline anchor with script", "a <a href=\"javascript:alert(1)\">x</a>", 0,
         para("a &lt;a href=&quot;javascript:alert(1)&quot;&gt;x&lt;/a&gt;")},
        {"entity-written tags stay text", "&#60;script&#62;x&#60;/script&#62;", 0,
         para("&lt;script&gt;x&lt;/script&gt;")},
        {"html comment", "a <!-- hidden --> b", 0, para("a &lt;!-- hidden --&gt; b")},

        // Link destinations: web addresses and site paths stay, the rest become "#".
        {"allowed links", "[a](https://x.com/p?q=1&r=2) [b](http://x.com) [c](/chat) [d](/) [e](HTTPS://X.COM)", 0,
         para("<a href=\"https://x.com/p?q=1&amp;r=2\">a</a> <a href=\"http://x.com\">b</a> "
              "<a href=\"/chat\">c</a> <a href=\"/\">d</a> <a href=\"HTTPS://X.COM\">e</a>")},
        {"refused links", "[a](page.html) [b](#top) [c](//evil.com) [d](mailto:a@b.com) [e](file:///etc/passwd) "
                          "[f](tel:123)",
         0,
         para("<a href=\"#\">a</a> <a href=\"#\">b</a> <a href=\"#\">c</a> <a href=\"#\">d</a> "
              "<a href=\"#\">e</a> <a href=\"#\">f</a>")},
        {"script links in every spelling",
         "[a](javascript:alert(1)) [b](JavaScript:alert(1)) [c](&#x6A;avascript:alert(1)) "
         "[d](java&#x09;script:x) [e](<java script:x>) [f](data:text/html;base64,PHNjcmlwdD4=) "
         "[g](vbscript:x) [h](< javascript:x>)",
         0,
         para("<a href=\"#\">a</a> <a href=\"#\">b</a> <a href=\"#\">c</a> <a href=\"#\">d</a> "
              "<a href=\"#\">e</a> <a href=\"#\">f</a> <a href=\"#\">g</a> <a href=\"#\">h</a>")},
        {"autolinks", "<javascript:alert(1)> <mailto:a@b.com> <https://ok.com>", 0,
         para("<a href=\"#\">javascript:alert(1)</a> <a href=\"#\">mailto:a@b.com</a> "
              "<a href=\"https://ok.com\">https://ok.com</a>")},
        {"reference link refused", "[x][r]\n\n[r]: javascript:alert(1)", 0, para("<a href=\"#\">x</a>")},
        {"link title kept", "[a](https://x.com \"The title\")", 0,
         para("<a href=\"https://x.com\" title=\"The title\">a</a>")},
        {"backslash after slash stays a path", "[q](/\\evil.com)", 0, para("<a href=\"/%5Cevil.com\">q</a>")},

        // Images: only the description, as text.
        {"image", "See ![the *chart*](https://x.com/c.png \"t\") here", 0, para("See the <em>chart</em> here")},
        {"image with script source", "![pic](javascript:alert(1))", 0, para("pic")},
        {"image without description", "a ![](x.png) b", 0, para("a  b")},

        // Line breaks, tables, strikethrough.
        {"soft break kept", "line one\nline two", 0, para("line one<br />\nline two")},
        {"strikethrough needs two tildes", "~~gone~~ and ~5% and ~approx~", 0,
         para("<del>gone</del> and ~5% and ~approx~")},
        {"table", "| A | B |\n|:--|--:|\n| 1 | x |", 0,
         "<table>\n<thead>\n<tr>\n<th align=\"left\">A</th>\n<th align=\"right\">B</th>\n</tr>\n</thead>\n"
         "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">x</td>\n</tr>\n</tbody>\n</table>\n"},
        // Without footnotes "[^1]: note" is an ordinary link reference.
        {"no task lists or footnotes", "- [ ] todo\n\nA[^1]\n\n[^1]: note", 0,
         "<ul>\n<li>[ ] todo</li>\n</ul>\n" + para("A<a href=\"#\">^1</a>")},

        // Bare addresses.
        {"address before ).", "(see https://x.com/a_b).", 0,
         para("(see <a href=\"https://x.com/a_b\">https://x.com/a_b</a>).")},
        {"address with balanced parens", "https://en.wikipedia.org/wiki/Foo_(bar)", 0,
         para("<a href=\"https://en.wikipedia.org/wiki/Foo_(bar)\">https://en.wikipedia.org/wiki/Foo_(bar)</a>")},
        {"address holding an unmatched (", "x https://a.com/f(x).", 0,
         para("x <a href=\"https://a.com/f(x)\">https://a.com/f(x)</a>.")},
        {"address before a Chinese full stop", "见https://x.cn/a。下一句", 0,
         para("见<a href=\"https://x.cn/a\">https://x.cn/a</a>。下一句")},
        {"prefix alone stays text", "https:// and http://. then http://ok.io!", 0,
         para("https:// and http://. then <a href=\"http://ok.io\">http://ok.io</a>!")},
        {"trailing punctuation trimmed", "https://a.com/x?y=1,*:;'] next", 0,
         para("<a href=\"https://a.com/x?y=1\">https://a.com/x?y=1</a>,*:;'] next")},
        {"address ends at quote, angle and backquote", "https://a.com/x\"y https://b.com/`z`", 0,
         para("<a href=\"https://a.com/x\">https://a.com/x</a>&quot;y "
              "<a href=\"https://b.com/\">https://b.com/</a><code>z</code>")},
        {"upper-case scheme not linked", "HTTPS://X.COM", 0, para("HTTPS://X.COM")},
        {"address after inline html text", "<b>https://a.com/q</b>", 0,
         para("&lt;b&gt;<a href=\"https://a.com/q\">https://a.com/q</a>&lt;/b&gt;")},
        {"address split by emphasis characters", "https://a.com/x_y_z and https://a.com/*a*", 0,
         para("<a href=\"https://a.com/x_y_z\">https://a.com/x_y_z</a> and "
              "<a href=\"https://a.com/\">https://a.com/</a><em>a</em>")},
        {"no linking inside links and code", "[see https://a.com](https://b.com) `https://c.com`\n\n"
                                             "```\nhttps://d.com\n```",
         0,
         para("<a href=\"https://b.com\">see https://a.com</a> <code>https://c.com</code>") +
             "<pre><code>https://d.com\n</code></pre>\n"},
        {"address in image description linked", "![chart https://a.com/c](x.png)", 0,
         para("chart <a href=\"https://a.com/c\">https://a.com/c</a>")},
        {"address in a table cell and heading", "# At https://a.com\n\n| h |\n|---|\n| https://b.com |", 0,
         "<h1>At <a href=\"https://a.com\">https://a.com</a></h1>\n<table>\n<thead>\n<tr>\n<th>h</th>\n</tr>\n"
         "</thead>\n<tbody>\n<tr>\n<td><a href=\"https://b.com\">https://b.com</a></td>\n</tr>\n</tbody>\n</table>\n"},

        // Citation markers.
        {"one citation", "Size [L2].", 3, para("Size " + button(2) + ".")},
        {"lists of citations", "[L1, L3] [L1；L2] [L3，L1] [L2;L2]", 3,
         para(button(1) + button(3) + " " + button(1) + button(2) + " " + button(3) + button(1) + " " + button(2) +
              button(2))},
        {"plus and leading zeros", "[L+02] [L003] [ L1 ]", 3, para(button(2) + " " + button(3) + " [ L1 ]")},
        {"markers that stay text", "[L4] [L0] [L1-3] [L 1] [L1,] [l1] [L] [L1, L9] [L99999999999999999999999]", 3,
         para("[L4] [L0] [L1-3] [L 1] [L1,] [l1] [L] [L1, L9] [L99999999999999999999999]")},
        {"no sources no buttons", "[L1] [L2]", 0, para("[L1] [L2]")},
        {"marker longer than 60 bytes", "[L1," + std::string(60, ' ') + "L2]", 3,
         para("[L1," + std::string(60, ' ') + "L2]")},
        {"marker of exactly 60 bytes", "[L1," + std::string(54, ' ') + "L2]", 3, para(button(1) + button(2))},
        {"failed marker scans on", "[L[L1]", 3, para("[L" + button(1))},
        {"markers in code become buttons", "`[L1]`\n\n```\n[L2]\n```", 3,
         para("<code>" + button(1) + "</code>") + "<pre><code>" + button(2) + "\n</code></pre>\n"},
        {"marker in link text", "[see [L1]](https://a.com)", 3,
         para("<a href=\"https://a.com\">see " + button(1) + "</a>")},
        // Inside a tag a marker is never touched, so the markup stays whole.
        {"markers in attributes stay", "[a](https://a.com/[L1] \"t [L1] \\\"q\\\"\")\n\n```x[L2]\ncode\n```", 3,
         para("<a href=\"https://a.com/%5BL1%5D\" title=\"t [L1] &quot;q&quot;\">a</a>") +
             "<pre><code class=\"language-x[L2]\">code\n</code></pre>\n"},
    };
    // Markers in inline and block code become buttons, but those in a link address, a title or a
    // code language are left as typed. In the address form they are percent-encoded, so "[L1]"
    // becomes "%5BL1%5D".
    return table;
}

// Every case runs even after one fails, and the failing case's name is printed with the
// difference.
TEST(AnswerRenderer, RendersEachCase) {
    for (const Case& c : cases()) {
        EXPECT_EQ(to_html(c.markdown, c.sources), c.html) << c.name;
    }
}

TEST(AnswerRenderer, LinkDestinationRule) {
    // A destination paired with whether link_allowed must accept it.
    struct Dest { const char* url; bool allowed; };
    const Dest dests[] = {
        {"https://a.com", true}, {"http://a.com", true}, {"  HTTP://A.COM  ", true}, {"/chat", true},
        {"/", true},             {"//a.com", false},     {"#x", false},             {"a/b", false},
        {"", false},             {"https:/a.com", false}, {"javascript:x", false},  {" //a", false},
    };
    // The destination is printed with a failure so the case can be identified.
    for (const Dest& d : dests) EXPECT_EQ(documents::answer::link_allowed(d.url), d.allowed) << d.url;
}

// Inputs built to make a naive parser or scanner go quadratic or overflow its
// stack. They must finish (the test's time-out catches a hang) and stay safe.
TEST(AnswerRenderer, PathologicalInputsFinish) {
    // Appends s to itself n times; the inputs reach 100,000 repeats, and some of them run to
    // hundreds of kilobytes.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Each input stresses one part of the renderer: deep quotes and lists, runs of unclosed
    // brackets, emphasis and link openers, marker starts, bare address prefixes, a 300-column
    // table and raw script tags.
    const std::vector<std::string> inputs = {
        repeat(">", 20000) + " deep quote",
        repeat("- ", 20000) + "deep list",
        repeat("[", 100000),
        repeat("![", 50000),
        repeat("*a", 50000),
        repeat("**_", 30000),
        repeat("[a](", 30000),
        repeat("<a ", 30000),
        repeat("[L", 100000),
        repeat("[L1", 50000) + "]",
        "https://a.com/" + repeat(")", 100000),
        repeat("https://", 30000),
        repeat("http", 50000) + "://",
        repeat("![x https://a.com](", 10000),
        "|" + repeat("a|", 300) + "\n|" + repeat("-|", 300) + "\n" + repeat("|x|\n", 300),
        repeat("<script>", 20000),
    };
    for (const std::string& in : inputs) {
        // Three sources are given, so the citation scanner runs on the marker inputs.
        std::string html = to_html(in, 3);
        // Every input has text in it, so the output must not be empty.
        EXPECT_FALSE(html.empty());
        // No raw "<script" may come through, even from 20,000 script tags in a row.
        EXPECT_EQ(html.find("<script"), std::string::npos);
    }
}

}  // namespace
