// Serving the embedded pages: which file answers a path, the content types, and
// the content security policy written into every HTML page.
#include "host/pages.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a set of paths into the presence check that pages::resolve takes. The set is moved into
// the lambda, and a path counts only when it is held exactly, so "/deals" and "/deals.html" are
// separate entries.
std::function<bool(std::string_view)> files(std::set<std::string> keys) {
    return [keys = std::move(keys)](std::string_view k) { return keys.count(std::string(k)) == 1; };
}

// Returns the sources of the script-src directive: the text from "script-src " up to the next
// semicolon, or to the end of the policy, is split on blanks and its first word, the directive's
// name, is dropped. For "a; script-src 'self' x; b" the result is {"'self'", "x"}. A policy
// without the directive is recorded as a test failure.
std::vector<std::string> script_sources(const std::string& policy) {
    auto at = policy.find("script-src ");
    EXPECT_NE(at, std::string::npos) << policy;
    auto end = policy.find(';', at);
    std::stringstream words(policy.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::vector<std::string> out;
    std::string w;
    words >> w;  // the directive's name
    while (words >> w) out.push_back(w);
    return out;
}

// Forms the policy source for one script, "'sha256-" plus the base64 digest plus a closing quote.
// Every CR of a CRLF pair is removed first, so the digest is taken over LF-only text whatever line
// endings the file has on disk.
std::string sha256_source(std::string text) {
    // Erasing one byte at `at` drops the CR, and the next search starts at the LF left there,
    // which cannot begin another "\r\n".
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // A SHA-256 digest is 32 bytes, and base64 of 32 bytes is 44 characters plus the terminating
    // zero that EVP_EncodeBlock writes, so 64 bytes is room enough. With the 8 characters of
    // "'sha256-" and the closing quote that gives 53, the length checked further down.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

}  // namespace

// The cases fix the order of lookup: the path itself, then the path with ".html", then the path
// with "/index.html", and otherwise "/index.html". "/a.html" gives "/a.html.html" because
// "/a.html" itself is absent, so ".html" is appended even to a name that already ends in it.
// "/nothing.js" also falls back, so an unknown script gets the index page. "//deals" shows that a
// doubled leading slash is folded.
TEST(Resolve, FallsBackInOrder) {
    const auto present = files({"/index.html", "/deals.html", "/picker.js", "/help/index.html", "/a.html.html"});
    struct Case {
        const char* path;
        const char* served;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/deals", "/deals.html"},
        {"/deals.html", "/deals.html"},
        {"/picker.js", "/picker.js"},
        {"/help", "/help/index.html"},
        {"/nothing", "/index.html"},
        {"/nothing.js", "/index.html"},
        {"/a.html", "/a.html.html"},
        {"//deals", "/deals.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(pages::resolve(c.path, present), c.served) << c.path;
}

// With no "/index.html" present even the fallback has nothing to answer with, so the result is
// nullopt rather than some other page.
TEST(Resolve, MissesEverythingWithoutAnIndex) {
    EXPECT_EQ(pages::resolve("/deals", files({"/app.html"})), std::nullopt);
}

TEST(ContentType, ByExtension) {
    EXPECT_EQ(pages::content_type("/index.html"), "text/html");
    EXPECT_EQ(pages::content_type("/picker.js"), "text/javascript");
    EXPECT_EQ(pages::content_type("/picker.css"), "text/css");
    // Any extension other than .html, .js and .css is expected to be served as octet-stream.
    EXPECT_EQ(pages::content_type("/logo.bin"), "application/octet-stream");
}

// The hashes are added at the end of script-src in the order given, and the directives around it
// keep their place and text.
TEST(Policy, AppendsHashesToScriptSrc) {
    const std::string_view hashes[] = {"'sha256-A='", "'sha256-B='"};
    EXPECT_EQ(pages::policy("default-src 'self'; script-src 'self'; style-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self'");
    // 'self' comes first when the directive lacks it; a missing directive is made.
    EXPECT_EQ(pages::policy("script-src https://x", hashes), "script-src 'self' https://x 'sha256-A=' 'sha256-B='");
    // A policy that has no script-src gets one appended after a "; " separator, with 'self' first.
    EXPECT_EQ(pages::policy("default-src 'self'", hashes), "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='");
    // Without hashes nothing changes but the spacing.
    EXPECT_EQ(pages::policy(" img-src  'self'  data: ;connect-src 'none'", {}), "img-src 'self' data:; connect-src 'none'");
}

// Ties the served policy to the script files themselves: the set of hashes in script-src must
// equal the hashes of the .js files in the UI folder, with no hash missing and none extra.
TEST(Policy, ServedPolicyHoldsEveryEmbeddedScriptsHash) {
    const std::string served = pages::served_policy();
    EXPECT_NE(served.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(served.find("style-src 'self'"), std::string::npos);
    EXPECT_NE(served.find("img-src 'self' data:"), std::string::npos);
    // The policy must not fall back to 'unsafe-inline', so scripts are allowed only through 'self'
    // or a listed hash.
    EXPECT_EQ(served.find("unsafe-inline"), std::string::npos);

    std::set<std::string> expected;
    // directory_iterator does not descend, so only the .js files at the top of the folder are
    // hashed.
    for (const auto& entry : std::filesystem::directory_iterator(VEXA_UI_DIR)) {
        if (entry.path().extension() != ".js") continue;
        expected.insert(sha256_source(support::read_file(entry.path())));
    }
    // An empty set would let the comparison below pass with no hashes at all, so finding no .js
    // file fails the test here.
    ASSERT_FALSE(expected.empty());
    auto sources = script_sources(served);
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front(), "'self'");
    // Comparing as sets ignores the order of the hashes in the policy.
    std::set<std::string> hashes(sources.begin() + 1, sources.end());
    EXPECT_EQ(hashes, expected);
    for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
    // script_hashes() must hold as many entries as there are distinct hashes on disk.
    EXPECT_EQ(pages::script_hashes().size(), expected.size());
}

// The meta tag goes right after the opening head tag, found case-insensitively and with its
// attributes kept. Without a head it goes after the opening html tag, and with neither it goes at
// the very start.
TEST(Policy, MetaGoesFirstInTheHead) {
    const std::string meta = R"(<meta http-equiv="Content-Security-Policy" content="script-src 'self'">)";
    struct Case {
        const char* html;
        std::string served;
    };
    const Case cases[] = {
        {"<!doctype html><html><head><title>t</title></head></html>",
         "<!doctype html><html><head>" + meta + "<title>t</title></head></html>"},
        {"<!DOCTYPE html><HTML><HEAD lang=\"en\">\n<script src=a.js></script>",
         "<!DOCTYPE html><HTML><HEAD lang=\"en\">" + meta + "\n<script src=a.js></script>"},
        // <header> is not the head.
        {"<html><body><header>x</header></body></html>", "<html>" + meta + "<body><header>x</header></body></html>"},
        {"<p>bare</p>", meta + "<p>bare</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(pages::with_policy(c.html, "script-src 'self'"), c.served) << c.html;
}

// The policy is escaped as attribute text: the double quote becomes &quot; and the ampersand
// &amp;, so the policy cannot end the content attribute early.
TEST(Policy, IsWrittenAsAttributeText) {
    EXPECT_EQ(pages::with_policy("<head>", "a\"b&c"),
              R"(<head><meta http-equiv="Content-Security-Policy" content="a&quot;b&amp;c">)");
}

// Each @NAME@ mark of a known value is replaced at every place it occurs, and the value is
// HTML-escaped the same way in text and in attribute values.
TEST(PageValues, FilledEverywhereAndEscaped) {
    // The second value holds all four characters the cases expect to be escaped: <, >, & and the
    // double quote.
    const std::vector<pages::PageValue> values = {{"SITE_DOMAIN_CHINA", "127.0.0.1"}, {"B", "<b>&\"x\""}};
    struct Case {
        const char* html;
        const char* served;
    };
    const Case cases[] = {
        {"<span>@SITE_DOMAIN_CHINA@</span><i>@SITE_DOMAIN_CHINA@</i>", "<span>127.0.0.1</span><i>127.0.0.1</i>"},
        {"<p title=\"@B@\">@B@</p>", "<p title=\"&lt;b&gt;&amp;&quot;x&quot;\">&lt;b&gt;&amp;&quot;x&quot;</p>"},
        // Other at-signs are text of the page.
        {"mail@example.com @OTHER@ @SITE_DOMAIN_CHINA", "mail@example.com @OTHER@ @SITE_DOMAIN_CHINA"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pages::with_values(c.html, values), c.served) << c.html;
    // A value that holds its own mark is filled in once, not again.
    const std::vector<pages::PageValue> self = {{"A", "@A@"}};
    // The output of a replacement is not scanned again, so each of the two marks becomes "@A@"
    // once and the text stays the same length instead of growing or looping.
    EXPECT_EQ(pages::with_values("@A@@A@", self), "@A@@A@");
}

// An origin counts as the program's own only when both the scheme and the host match. "http" with
// the right host and the right scheme with another host are both refused.
TEST(Origin, OnlyOurSchemeAndHost) {
    // page_url joins the own scheme and host in front of a relative page name.
    EXPECT_EQ(pages::page_url("index.html"), "vexa://app/index.html");
    EXPECT_TRUE(pages::is_own_origin("vexa", "app"));
    EXPECT_FALSE(pages::is_own_origin("http", "localhost"));
    EXPECT_FALSE(pages::is_own_origin("http", "app"));
    EXPECT_FALSE(pages::is_own_origin("vexa", "other"));
    EXPECT_FALSE(pages::is_own_origin("https", "vexa.ai"));
}
