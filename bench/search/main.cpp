// Passage search timed against the floor: the bare full-text MATCH of the same
// expression on the same index, in the same run.
//
// An index of 5k, 50k and 400k passages is generated from made-up prose with
// deal, clinical and company vocabulary in English and Chinese mixed in, spread
// over 40 folders. A fixed set
// of questions (English, Chinese, mixed, glossary-heavy) is searched in the
// first folder with the limit asking uses (40); the floor runs the expression
// alone: "SELECT rowid FROM passages_fts WHERE passages_fts MATCH ?1 ORDER BY
// bm25(passages_fts) LIMIT 40". The two take turns question by question, so that
// other load on the machine touches both alike.
#include "folders/glossary.h"
#include "folders/indexer.h"
#include "folders/store.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* english[] = {"upfront", "payment", "milestone", "royalty", "license", "territory", "exclusive",
                         "equity", "valuation", "acquisition", "partner", "financing", "patent", "revenue",
                         "market", "competitor", "risk", "efficacy", "safety", "adverse", "event", "response",
                         "survival", "phase", "trial", "patients", "dose", "endpoint", "placebo", "antibody",
                         "KRAS", "PD-1", "tumor", "lung", "cancer", "obesity", "diabetes", "China", "Europe",
                         "the", "of", "and", "with", "for", "company", "asset", "data", "team", "board"};
const char* chinese[] = {"首付款", "里程碑", "销售分成", "授权", "独家", "股权", "估值", "收购", "合作",
                         "融资", "专利", "收入", "市场", "竞争", "风险", "疗效", "安全性", "不良事件",
                         "客观缓解率", "无进展生存期", "临床试验", "患者", "剂量", "终点", "抗体", "肺癌",
                         "肥胖", "糖尿病", "中国", "公司", "资产", "数据", "团队"};

const char* questions[] = {
    "What is the upfront payment and the milestones?",
    "首付款和里程碑付款是多少？",
    "Phase 2 efficacy and safety data for the KRAS asset",
    "ORR and PFS in lung cancer patients",
    "竞争格局和主要风险",
    "license territory greater china exclusive rights royalty",
    "Who is on the team?",
    "valuation of the equity investment in the last financing",
};

// Ordinary prose: 4,000 made-up words, with the vocabulary above in one word of
// twelve and Chinese in one of eight.
std::string filler_word(int n) {
    static const char* syllables[] = {"ra", "ton", "mi", "vel", "so", "dra", "ken", "lu", "pha", "cor",
                                      "ne", "ti", "gus", "bar", "el", "qua", "zo", "rin", "da", "mol"};
    std::string w;
    for (int i = 0; i < 3; ++i, n /= 20) w += syllables[n % 20];
    return w;
}

std::string passage_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> words(40, 160), en(0, std::size(english) - 1), zh(0, std::size(chinese) - 1),
        pick(0, 95), filler(0, 3'999);
    std::string text;
    const int n = words(rng);
    for (int i = 0; i < n; ++i) {
        const int p = pick(rng);
        if (p < 12) {
            text += chinese[zh(rng)];
            continue;
        }
        if (!text.empty()) text += ' ';
        text += p < 20 ? std::string(english[en(rng)]) : filler_word(filler(rng));
    }
    return text;
}

void build(const fs::path& file, int passages) {
    auto db = folders::store::open(file);
    db.exec("PRAGMA synchronous = OFF");
    folders::store::Transaction tx(db, folders::store::Transaction::Mode::immediate);
    constexpr int folders_count = 40, per_file = 25;
    auto folder = db.prepare("INSERT INTO folders (id, path, name, added_at) VALUES (?1, ?2, ?2, 0)");
    for (std::int64_t f = 1; f <= folders_count; ++f) folder.bind(1, f).bind(2, "/deals/" + std::to_string(f)).run();
    auto add_file = db.prepare(
        "INSERT INTO files (id, folder_id, rel_path, kind, size, modified, status) VALUES (?1, ?2, ?3, 'pdf', 1, 0, 'read')");
    auto add_passage = db.prepare(
        "INSERT INTO passages (id, file_id, unit, number, ordinal, text) VALUES (?1, ?2, 'page', ?3, ?3, ?4)");
    auto add_terms = db.prepare("INSERT INTO passages_fts (rowid, terms) VALUES (?1, ?2)");
    std::mt19937 rng(7);
    for (std::int64_t p = 1; p <= passages; ++p) {
        const std::int64_t file = (p - 1) / per_file + 1;
        if ((p - 1) % per_file == 0)
            add_file.bind(1, file).bind(2, (file - 1) % folders_count + 1).bind(3, "doc" + std::to_string(file) + ".pdf").run();
        const std::string text = passage_text(rng);
        add_passage.bind(1, p).bind(2, file).bind(3, (p - 1) % per_file + 1).bind(4, text).run();
        add_terms.bind(1, p).bind(2, folders::indexer::passage_terms(text)).run();
    }
    tx.commit();
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("vexa_bench_search_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-10s %12s %12s %12s %12s %10s\n", "passages", "search p50", "search p95", "MATCH p50",
                "MATCH p95", "p95 ratio");
    for (int size : {5'000, 50'000, 400'000}) {
        const fs::path file = dir / ("index_" + std::to_string(size) + ".sqlite3");
        build(file, size);
        auto db = folders::store::open(file);
        std::vector<double> search_ms, match_ms;
        for (int round = 0; round < 12; ++round) {
            for (const char* q : questions) {
                auto t = Clock::now();
                auto hits = folders::glossary::search(db, 1, q, 40);
                search_ms.push_back(ms_since(t));

                t = Clock::now();
                const std::string expression = folders::glossary::match_expression(q);
                auto floor = db.prepare(
                    "SELECT rowid FROM passages_fts WHERE passages_fts MATCH ?1 ORDER BY bm25(passages_fts) LIMIT 40");
                floor.bind(1, expression);
                while (floor.step()) {
                }
                match_ms.push_back(ms_since(t));
            }
        }
        const double s95 = percentile(search_ms, 0.95), m95 = percentile(match_ms, 0.95);
        std::printf("%-10d %10.2fms %10.2fms %10.2fms %10.2fms %9.2fx\n", size, percentile(search_ms, 0.5), s95,
                    percentile(match_ms, 0.5), m95, s95 / m95);
    }
    fs::remove_all(dir);
    return 0;
}
