// Answer rendering and block conversion, timed against the floor: cmark-gfm's
// own parse-and-render of the same text with the same two extensions.
//
// Answers of about 2 KB, 20 KB and 200 KB are generated from a mix of what the
// service writes (headings, emphasis, lists, citations, bare addresses, links,
// tables, code). The three measurements take turns, round after round, and each
// keeps its best round, so that load from other work on the machine touches
// all three alike.
//
// glibc hands heap pages back to the kernel whenever the free top of the heap
// passes a threshold, and takes them back with page faults on the next run;
// whether a given answer size crosses that line swings the numbers by 2x for
// reasons that have nothing to do with the code measured. The bench therefore
// keeps freed memory in the process (for the floor just the same).
#include "documents/answer.h"
#include "documents/office.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string make_answer(std::size_t size) {
    std::string out;
    for (int i = 1; out.size() < size; ++i) {
        std::string n = std::to_string(i);
        out += "## Section " + n + "\n\n";
        out += "The **upfront payment** of $" + n + "0m is *payable* on signing [L" + std::to_string(i % 9 + 1) +
               "], with milestones described at https://example.com/deals/" + n +
               "/terms (see the term sheet). A further [summary](https://example.com/s?id=" + n +
               ") lists royalties of ~5% to ~12% [L1, L3].\n\n";
        out += "- Phase 2b readout in Q" + std::to_string(i % 4 + 1) + " 2026 [L2]\n"
               "- Option fee of `$2.5m` and a _tiered_ royalty\n"
               "  1. first tier up to $100m\n"
               "  2. second tier above it\n\n";
        out += "> Management expects closing within 60 days; see <https://example.org/news/" + n + ">.\n\n";
        out += "| Asset | Phase | Value |\n|:--|:-:|--:|\n"
               "| AB-" + n + " | 2b | 1,234.5 |\n| CD-" + n + " | 1 | 87 |\n| EF-" + n + " | pre | 12% |\n\n";
        out += "```\nnpv = sum(cash[t] / (1 + r) ** t)\n```\n\n";
        out += "Compare ~~old~~ terms with the <b>new</b> draft (http://example.net/a_(b)).\n\n";
    }
    return out;
}

void cmark_floor(const std::string& text) {
    static cmark_syntax_extension* table = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("table");
    }();
    static cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough");
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
    cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_attach_syntax_extension(parser, strike);
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_HARDBREAKS, nullptr);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
}

volatile std::size_t sink;

constexpr int kRounds = 7;

// Microseconds for one pass of `work` over `text`, this round.
template <class F>
double one_round(const std::string& text, F&& work) {
    const std::size_t reps = std::max<std::size_t>(1, (4u << 20) / text.size());
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < reps; ++i) work(text);
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / reps;
}

}  // namespace

int main() {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 512 << 20);

    struct Row { std::size_t kb; double floor, render, convert; };
    std::vector<Row> rows;
    for (std::size_t kb : {2, 20, 200}) {
        std::string text = make_answer(kb * 1024);
        double floor = 1e300, render = 1e300, convert = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            floor = std::min(floor, one_round(text, cmark_floor));
            render = std::min(render, one_round(text, [](const std::string& t) {
                sink = documents::answer::to_html(t, 10).size();
            }));
            convert = std::min(convert, one_round(text, [](const std::string& t) {
                sink = documents::office::markdown_blocks(t).size();
            }));
        }
        const double per_kb = text.size() / 1024.0;
        Row row{kb, floor / per_kb, render / per_kb, convert / per_kb};
        std::printf("%4zu KB answer (%zu bytes): floor %.2f us/KB, render %.2f us/KB, convert %.2f us/KB\n", kb,
                    text.size(), row.floor, row.render, row.convert);
        rows.push_back(row);
    }
    std::printf("\nratios to the floor (target: render and convert at most 3x, flat across sizes)\n");
    for (const Row& r : rows)
        std::printf("%4zu KB: render %.2fx  convert %.2fx\n", r.kb, r.render / r.floor, r.convert / r.floor);
    std::printf("linearity, time per KB at 200 KB over 2 KB: render %.2fx  convert %.2fx  floor %.2fx\n",
                rows[2].render / rows[0].render, rows[2].convert / rows[0].convert, rows[2].floor / rows[0].floor);
    return 0;
}
