// glossary_search.cpp — finding the passages of a deal folder that fit a
// question, in English, Chinese or both: the question is widened with a fixed
// bilingual glossary, cut into full-text terms the way the index cut its
// passages, and run as one ranked query.
#include "folders/glossary.h"

#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

namespace folders::glossary {
namespace {

struct Group {
    // English terms are matched against whole words of the lower-cased question; Chinese terms are
    // matched as substrings of the question as typed.
    std::initializer_list<std::string_view> english;  // lower case; words split by single blanks
    std::initializer_list<std::string_view> chinese;
};

// Deal, clinical and disease vocabulary; the order decides which terms are kept
// when more than 24 would be added.
const Group glossary_groups[] = {
    {{"upfront", "up-front", "upfront payment"}, {"首付款", "预付款"}},
    {{"milestone", "milestones"}, {"里程碑"}},
    {{"milestone payment", "milestone payments"}, {"里程碑付款"}},
    {{"royalty", "royalties"}, {"特许权使用费", "销售分成", "提成"}},
    {{"license", "licence", "licensing", "in-license", "out-license", "out-licensing"},
     {"授权", "许可", "对外授权", "引进"}},
    {{"territory", "territories"}, {"区域", "地区"}},
    {{"greater china"}, {"大中华区"}},
    {{"worldwide", "global rights", "ex-china"}, {"全球权益", "海外权益"}},
    {{"exclusive"}, {"独家"}},
    {{"rights"}, {"权益"}},
    {{"equity", "investment"}, {"股权", "投资"}},
    {{"valuation"}, {"估值"}},
    {{"term sheet"}, {"条款清单", "投资条款"}},
    {{"due diligence"}, {"尽职调查", "尽调"}},
    {{"option"}, {"选择权"}},
    {{"acquisition", "acquire", "acquired"}, {"收购"}},
    {{"merger", "m&a"}, {"并购", "合并"}},
    {{"co-development", "codevelopment"}, {"共同开发"}},
    {{"commercialization", "commercialisation"}, {"商业化"}},
    {{"deal", "deals", "transaction"}, {"交易"}},
    {{"partner", "partners", "partnership"}, {"合作伙伴", "合作"}},
    {{"financing", "funding", "fundraising"}, {"融资"}},
    {{"cash"}, {"现金"}},
    {{"intellectual property"}, {"知识产权"}},
    {{"patent", "patents"}, {"专利"}},
    {{"patent expiry", "expiry", "expiration"}, {"到期"}},
    {{"peak sales"}, {"峰值销售", "销售峰值"}},
    {{"revenue", "revenues"}, {"收入", "营收"}},
    {{"sales"}, {"销售额", "销售"}},
    {{"market size", "market"}, {"市场规模", "市场"}},
    {{"price", "pricing"}, {"价格", "定价"}},
    {{"competitor", "competitors", "competition", "competitive", "landscape"}, {"竞品", "竞争", "竞争格局"}},
    {{"risk", "risks"}, {"风险"}},
    {{"timeline"}, {"时间表", "时间线"}},
    {{"efficacy"}, {"疗效", "有效性"}},
    {{"safety", "tolerability"}, {"安全性", "耐受性"}},
    {{"adverse event", "adverse events"}, {"不良事件", "不良反应"}},
    {{"serious adverse event"}, {"严重不良事件"}},
    {{"orr", "objective response", "response rate"}, {"客观缓解率"}},
    {{"pfs", "progression-free survival"}, {"无进展生存期", "无进展生存"}},
    {{"overall survival"}, {"总生存期"}},
    {{"dcr", "disease control rate"}, {"疾病控制率"}},
    {{"duration of response"}, {"缓解持续时间"}},
    {{"complete response"}, {"完全缓解"}},
    {{"partial response"}, {"部分缓解"}},
    {{"hba1c"}, {"糖化血红蛋白"}},
    {{"weight loss"}, {"体重下降", "减重"}},
    {{"phase 1", "phase i", "phase 1a", "phase 1b"}, {"I期", "1期", "一期", "\u2160期"}},
    {{"phase 2", "phase ii", "phase 2a", "phase 2b"}, {"II期", "2期", "二期", "\u2161期"}},
    {{"phase 3", "phase iii"}, {"III期", "3期", "三期", "\u2162期"}},
    {{"preclinical", "pre-clinical"}, {"临床前"}},
    {{"clinical trial", "clinical trials", "trial", "trials", "study"}, {"临床试验", "试验", "研究"}},
    {{"patient", "patients"}, {"患者", "受试者"}},
    {{"dose", "dosing", "dosage"}, {"剂量", "给药"}},
    {{"endpoint", "endpoints"}, {"终点"}},
    {{"primary endpoint"}, {"主要终点"}},
    {{"placebo"}, {"安慰剂"}},
    {{"biomarker", "biomarkers"}, {"生物标志物"}},
    {{"ind"}, {"临床试验申请"}},
    {{"nda", "bla", "approval", "approved", "marketing authorization"}, {"上市申请", "获批", "批准上市"}},
    {{"nmpa"}, {"国家药监局", "药监局"}},
    {{"breakthrough therapy"}, {"突破性疗法"}},
    {{"priority review"}, {"优先审评"}},
    {{"cmc", "manufacturing"}, {"生产", "工艺"}},
    {{"adc", "antibody-drug conjugate"}, {"抗体偶联药物"}},
    {{"bispecific", "bispecifics"}, {"双抗", "双特异性抗体"}},
    {{"antibody", "antibodies", "monoclonal"}, {"抗体", "单抗"}},
    {{"small molecule"}, {"小分子"}},
    {{"cell therapy", "car-t"}, {"细胞治疗", "细胞疗法"}},
    {{"gene therapy"}, {"基因治疗"}},
    {{"vaccine", "vaccines"}, {"疫苗"}},
    {{"oral"}, {"口服"}},
    {{"injection", "injectable", "subcutaneous"}, {"注射", "皮下"}},
    {{"target", "targets"}, {"靶点"}},
    {{"mechanism", "moa"}, {"机制", "作用机制"}},
    {{"indication", "indications"}, {"适应症"}},
    {{"first-in-class"}, {"首创", "同类首创"}},
    {{"best-in-class"}, {"同类最佳"}},
    {{"breast cancer"}, {"乳腺癌"}},
    {{"lung cancer"}, {"肺癌"}},
    {{"nsclc", "non-small cell lung cancer"}, {"非小细胞肺癌"}},
    {{"gastric cancer"}, {"胃癌"}},
    {{"liver cancer", "hcc", "hepatocellular"}, {"肝癌", "肝细胞癌"}},
    {{"colorectal cancer", "colorectal"}, {"结直肠癌"}},
    {{"lymphoma"}, {"淋巴瘤"}},
    {{"leukemia", "leukaemia"}, {"白血病"}},
    {{"myeloma"}, {"骨髓瘤"}},
    {{"solid tumor", "solid tumors", "solid tumour"}, {"实体瘤"}},
    {{"obesity"}, {"肥胖"}},
    {{"diabetes", "t2d"}, {"糖尿病"}},
    {{"alzheimer", "alzheimer's"}, {"阿尔茨海默"}},
    {{"autoimmune"}, {"自身免疫"}},
    {{"psoriasis"}, {"银屑病"}},
    {{"atopic dermatitis"}, {"特应性皮炎"}},
    {{"china", "chinese"}, {"中国"}},
    {{"united states"}, {"美国"}},
    {{"europe", "european"}, {"欧洲"}},
    {{"japan"}, {"日本"}},
};
// Fails the build when a group is added or removed without this count being changed with it.
static_assert(std::size(glossary_groups) == 98);

constexpr std::array<std::string_view, 41> stop_words = {
    "a",    "an",   "and",    "are",  "as",    "at",   "be",    "by",    "can",   "did",  "do",
    "does", "for",  "from",   "how",  "in",    "is",   "it",    "its",   "me",    "of",   "on",
    "or",   "our",  "please", "show", "tell",  "that", "the",   "their", "there", "these", "this",
    "to",   "was",  "were",   "what", "which", "who",  "why",   "with"};

// Bigrams of common Chinese question words. They are filtered only from CJK tokens longer than
// four characters, where each bigram becomes its own term.
constexpr std::array<std::string_view, 22> stop_bigrams = {
    "什么", "是什", "么是", "多少", "是多", "哪些", "哪个", "如何", "怎么", "请问", "一下",
    "我们", "他们", "这个", "那个", "的是", "了吗", "是否", "有没", "没有", "有哪", "是哪"};

// Caps the added terms, so a long question cannot blow up the full-text expression.
constexpr std::size_t most_added_terms = 24;

bool is_stop_word(std::string_view word) {
    return std::find(stop_words.begin(), stop_words.end(), word) != stop_words.end();
}

bool is_stop_bigram(std::string_view pair) {
    return std::find(stop_bigrams.begin(), stop_bigrams.end(), pair) != stop_bigrams.end();
}

std::string lower_case(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Uses the root locale, so no language-specific casing rules apply.
    u.toLower(icu::Locale::getRoot());  // full mapping; a final capital sigma becomes "ς"
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Splits at every single blank: "greater china" gives {"greater", "china"}, and a term without
// blanks is one part, since substr with npos takes the rest.
std::vector<std::string_view> split_blanks(std::string_view term) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto blank = term.find(' ', start);
        parts.push_back(term.substr(start, blank - start));
        if (blank == std::string_view::npos) return parts;
        start = blank + 1;
    }
}

// True when some run of neighbouring words equals the term's words.
bool has_words(const std::vector<std::string>& question, std::string_view term) {
    auto wanted = split_blanks(term);
    if (wanted.size() > question.size()) return false;
    // Slides the term's words over the question's words. "patent expiry" matches {"the", "patent",
    // "expiry", "date"} at i = 1, but a term never matches part of a longer word, so "license"
    // misses "licensed".
    for (std::size_t i = 0; i + wanted.size() <= question.size(); ++i) {
        if (std::equal(wanted.begin(), wanted.end(), question.begin() + static_cast<std::ptrdiff_t>(i)))
            return true;
    }
    return false;
}

bool is_separator(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
    switch (c) {
    case '!': case '(': case ')': case ',': case ':': case ';': case '?':
    // 0xFF0C is the character widen puts before each added term, so every added term becomes a
    // piece of its own.
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0x3001: case 0x3002: return true;
    default: return false;
    }
}

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        // U8_NEXT sets c negative for an ill-formed sequence; such bytes never end a piece and
        // stay inside the current one.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && is_separator(c)) {
            if (at > start) out.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (length > start) out.push_back(text.substr(start));
    return out;
}

// Without CJK, a piece of several tokens becomes one phrase, so "due diligence" must occur as
// neighbouring words. With CJK present, each token gives its own terms instead.
void add_piece_terms(std::string_view piece, std::vector<std::string>& terms) {
    auto tokens = tokenize(piece);
    const bool any_cjk = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.is_cjk; });
    if (any_cjk) {
        for (const auto& token : tokens) {
            if (!token.is_cjk) {
                if (!is_stop_word(token.text)) terms.push_back(phrase({token.text}));
                continue;
            }
            auto pairs = bigrams(token.text);
            // A CJK token of up to four characters becomes one phrase of its bigrams, which
            // requires them adjacent and in order: "临床试验" gives "临床 床试 试验". A longer token is
            // split into single-bigram terms, so a long sentence still finds passages sharing only
            // part of it.
            if (platform::text::char_count(token.text) > 4) {
                for (const auto& pair : pairs)
                    if (!is_stop_bigram(pair)) terms.push_back(phrase({pair}));
            } else {
                terms.push_back(phrase(pairs));
            }
        }
        return;
    }
    if (tokens.empty()) return;
    if (tokens.size() == 1) {
        // A lone stop word such as "the" adds nothing. Stop words inside a phrase of several
        // tokens stay, as in "duration of response".
        if (!is_stop_word(tokens[0].text)) terms.push_back(phrase({tokens[0].text}));
        return;
    }
    std::vector<std::string> all;
    for (const auto& token : tokens) all.push_back(token.text);
    terms.push_back(phrase(all));
}

// A question in everyday words matches most passages of every folder, so the
// full-text rows are ranked before any passage row is read: the folder's own
// passage ids are listed from the indexes alone (the unary plus keeps that list
// a filter on the full-text scan instead of one full-text lookup per id), and
// only the best rows are joined to their passages and files.
constexpr const char* search_sql =
    "SELECT passages.id, files.rel_path, files.kind, passages.unit, passages.number,\n"
    "                passages.name, passages.text, best.score\n"
    "         FROM (SELECT passages_fts.rowid AS id, bm25(passages_fts) AS score\n"
    "               FROM passages_fts\n"
    "               WHERE passages_fts MATCH ?1\n"
    "                 AND +passages_fts.rowid IN (SELECT mine.id FROM files AS own\n"
    "                                             JOIN passages AS mine ON mine.file_id = own.id\n"
    "                                             WHERE own.folder_id = ?2)\n"
    "               ORDER BY score, id\n"
    "               LIMIT ?3) AS best\n"
    "         JOIN passages ON passages.id = best.id\n"
    "         JOIN files ON files.id = passages.file_id\n"
    "         ORDER BY best.score, best.id";

}  // namespace

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // '&', '\'' and '-' keep "m&a", "alzheimer's" and "co-development" as single words, so
        // they can equal glossary terms. Ill-formed bytes (c < 0) end a word and are dropped.
        const bool part = c == '&' || c == '\'' || c == '-' ||
                          (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                                      u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE));
        if (part) {
            current.append(text.substr(at, i - at));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string widen(std::string_view question) {
    // Lower-cases first so that "Upfront" matches the lower-case English terms; Chinese terms are
    // looked up in the question unchanged.
    const auto question_words = words(lower_case(question));
    std::vector<std::string_view> added;
    auto add = [&](std::string_view term) {
        // Keeps the first 24 distinct terms in glossary order and drops later ones. A term that
        // two groups share is added only once.
        if (added.size() < most_added_terms && std::find(added.begin(), added.end(), term) == added.end())
            added.push_back(term);
    };
    for (const auto& group : glossary_groups) {
        for (auto term : group.english) {
            if (!has_words(question_words, term)) continue;
            for (auto other : group.chinese) add(other);
            // One matching English term adds the whole Chinese list of its group; the break skips
            // testing that group's other synonyms.
            break;
        }
        for (auto term : group.chinese) {
            // This is a plain substring test, so a Chinese term inside a longer Chinese word also
            // counts as present.
            if (question.find(term) == std::string_view::npos) continue;
            for (auto other : group.english) add(other);
            break;
        }
    }
    std::string text(question);
    for (auto term : added) {
        // Each added term follows a full-width comma, which pieces() treats as a separator, so
        // added terms never merge into the question's own phrases.
        text += "\uFF0C";
        text += term;
    }
    return text;
}

std::string match_expression(std::string_view question) {
    std::vector<std::string> terms;
    const std::string text = widen(question);
    for (auto piece : pieces(text)) add_piece_terms(piece, terms);
    // Sorting and removing repeats make the expression depend only on the set of terms; a phrase
    // produced both by the question and by an added term appears once.
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::string expression;
    for (const auto& term : terms) {
        if (!expression.empty()) expression += " OR ";
        expression += term;
    }
    return expression;
}

PassageHit hit_from_row(const store::Stmt& row) {
    const std::int64_t number = row.int64(4);
    // The number is read as 64 bits but kept as uint32, so a negative value or one above
    // 4294967295 is refused rather than truncated.
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        throw store::Error("passage number " + std::to_string(number) + " is out of range");
    // Column indexes follow the select list of search_sql, with score taken from best.score as a
    // real.
    return PassageHit{row.int64(0),
                      row.text(1),
                      row.opt_text(2),
                      store::unit_from_text(row.text(3)),
                      static_cast<std::uint32_t>(number),
                      row.opt_text(5),
                      row.text(6),
                      row.real(7)};
}

std::vector<PassageHit> search(store::Db& db, std::int64_t folder_id, std::string_view question,
                               std::int64_t limit) {
    const std::string expression = match_expression(question);
    // A question made only of stop words or separators yields no expression, and no query is
    // prepared for it.
    if (expression.empty()) return {};
    auto stmt = db.prepare(search_sql);
    // The bindings fill ?1, ?2 and ?3. The limit applies inside the ranked subquery, so at most
    // `limit` rows come back, already in score order.
    stmt.bind(1, expression).bind(2, folder_id).bind(3, limit);
    std::vector<PassageHit> hits;
    while (stmt.step()) hits.push_back(hit_from_row(stmt));
    return hits;
}

}  // namespace folders::glossary
