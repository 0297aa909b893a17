// reader.cpp — file kinds, outcome values, and the reader child: its entry
// and the guard around the per-kind readers.
#include "reader/reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "reader/formats.h"
#include "platform/child_process.h"
#include "platform/text.h"

namespace folders::extract {

namespace {

constexpr std::array<std::pair<FileKind, std::string_view>, 6> kind_words{{
    {FileKind::pdf, "pdf"},
    {FileKind::word, "word"},
    {FileKind::powerpoint, "powerpoint"},
    {FileKind::excel, "excel"},
    {FileKind::text, "text"},
    {FileKind::email, "email"},
}};

constexpr std::array<std::pair<std::string_view, FileKind>, 13> extensions{{
    {"pdf", FileKind::pdf},
    {"docx", FileKind::word},
    {"docm", FileKind::word},
    {"pptx", FileKind::powerpoint},
    {"pptm", FileKind::powerpoint},
    {"xlsx", FileKind::excel},
    {"xlsm", FileKind::excel},
    {"txt", FileKind::text},
    {"md", FileKind::text},
    {"markdown", FileKind::text},
    {"csv", FileKind::text},
    {"tsv", FileKind::text},
    {"eml", FileKind::email},
}};

constexpr std::array<std::pair<UnitKind, std::string_view>, 4> unit_words{{
    {UnitKind::page, "page"},
    {UnitKind::slide, "slide"},
    {UnitKind::sheet, "sheet"},
    {UnitKind::section, "section"},
}};

}  // namespace

std::string_view kind_word(FileKind kind) {
    for (const auto& [k, w] : kind_words)
        if (k == kind) return w;
    return {};
}

std::optional<FileKind> kind_from_word(std::string_view word) {
    for (const auto& [k, w] : kind_words)
        if (w == word) return k;
    return std::nullopt;
}

std::string_view unit_word(UnitKind unit) {
    for (const auto& [u, w] : unit_words)
        if (u == unit) return w;
    return {};
}

std::optional<UnitKind> unit_from_word(std::string_view word) {
    for (const auto& [u, w] : unit_words)
        if (w == word) return u;
    return std::nullopt;
}

std::optional<FileKind> kind_of(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = platform::text::lower_ascii(name.substr(dot + 1));
    if (!platform::text::is_valid(ext)) return std::nullopt;
    for (const auto& [e, k] : extensions)
        if (e == ext) return k;
    return std::nullopt;
}

Outcome Outcome::read(std::vector<Section> sections) {
    Outcome o;
    o.result = Result::read;
    o.sections = std::move(sections);
    return o;
}

Outcome Outcome::no_text() { return Outcome{}; }

Outcome Outcome::failed(std::string reason) {
    Outcome o;
    o.result = Result::failed;
    o.reason = std::move(reason);
    return o;
}

// ---- the child ------------------------------------------------------------------

std::vector<Section> cap_sections(std::vector<Section> sections, std::size_t budget) {
    std::vector<Section> kept;
    for (auto& s : sections) {
        if (budget == 0) break;
        const std::size_t chars = char_count(s.text);
        if (chars > budget) s.text = std::string(first_chars(s.text, budget));
        budget -= std::min(chars, budget);
        if (!trim(s.text).empty()) kept.push_back(std::move(s));
    }
    return kept;
}

std::string_view bounded_name(std::string_view name) { return first_chars(name, name_limit); }

namespace {

// The guard around the reader of `kind`: `st` is the file's metadata, and the
// reader opens `path`.
Outcome read_kind(FileKind kind, const struct stat& st, const std::filesystem::path& path) {
    // A FIFO or a device could block the reader or never end.
    if (!S_ISREG(st.st_mode)) return Outcome::failed(std::string(not_regular));
    if (static_cast<std::uintmax_t>(st.st_size) > largest_file) return Outcome::failed("file is too large");

    try {
        Result<Extracted> read = Extracted{};
        switch (kind) {
            case FileKind::pdf: read = read_in_library(VEXA_PDF_LIBRARY, "vexa_read_pdf", path); break;
            case FileKind::word: read = read_word(path); break;
            case FileKind::powerpoint: read = read_powerpoint(path); break;
            case FileKind::excel: read = read_excel(path); break;
            case FileKind::text: read = read_text(path); break;
            case FileKind::email: read = read_in_library(VEXA_EMAIL_LIBRARY, "vexa_read_email", path); break;
        }
        if (!read) return Outcome::failed(platform::text::lossy(read.error().text));
        Extracted& extracted = *read;

        std::size_t total = 0;
        for (auto& s : extracted.sections) {
            // NUL never reaches a passage.
            std::erase(s.text, '\0');
            total += char_count(s.text);
            if (!s.name) continue;
            std::erase(*s.name, '\0');
            if (!platform::text::is_valid(*s.name)) s.name = platform::text::lossy(*s.name);
            // Cut here, so that a name of megabytes never reaches the answer.
            if (auto kept = bounded_name(*s.name); kept.size() < s.name->size()) s.name->resize(kept.size());
        }
        if (total > text_budget && std::find(extracted.cut_short.begin(), extracted.cut_short.end(), budget_reached) ==
                                       extracted.cut_short.end())
            extracted.cut_short.emplace_back(budget_reached);

        auto kept = cap_sections(std::move(extracted.sections), text_budget);
        Outcome outcome = kept.empty() ? Outcome::no_text() : Outcome::read(std::move(kept));
        // The answer must be valid UTF-8 to be written at all.
        for (auto& s : outcome.sections)
            if (!platform::text::is_valid(s.text)) s.text = platform::text::lossy(s.text);
        for (auto& why : extracted.cut_short) outcome.cut_short.push_back(platform::text::lossy(why));
        return outcome;
    } catch (const std::bad_alloc&) {
        return Outcome::failed("not enough memory to read the file");
    } catch (const std::length_error&) {
        return Outcome::failed("not enough memory to read the file");
    }
}

Outcome open_failed(int err) {
    return Outcome::failed("could not open the file: " + platform::child_process::error_text(err));
}

}  // namespace

Outcome read_document(const std::filesystem::path& path) {
    const auto kind = kind_of(path);
    if (!kind) return Outcome::failed("not a supported file type");
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return open_failed(errno);
    return read_kind(*kind, st, path);
}

Outcome read_document(const std::filesystem::path& name, int file) {
    const auto kind = kind_of(name);
    if (!kind) return Outcome::failed("not a supported file type");
    struct stat st{};
    if (::fstat(file, &st) != 0) return open_failed(errno);
    // The readers open a path; this one is the open file itself, whatever its
    // name in the folder has come to name since it was opened.
    return read_kind(*kind, st, "/proc/self/fd/" + std::to_string(file));
}

namespace {

// Address space the child may use. Large enough for a 200 MiB PDF and its
// parse, small enough that one hostile file cannot take the machine's memory.
constexpr rlim_t child_address_space = rlim_t{4} << 30;

void limit_memory() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < child_address_space) return;
    limit.rlim_cur = child_address_space;
    limit.rlim_max = child_address_space;
    setrlimit(RLIMIT_AS, &limit);
}

void ignore_xml_message(void*, const char*, ...) {}
void ignore_xml_error(void*, xmlErrorPtr) {}
xmlParserInputPtr refuse_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Standard output carries the answer and nothing else: a private copy of it is
// kept for the answer, and descriptor 1 is pointed at standard error so that
// anything a library prints cannot spoil the answer.
int keep_answer_channel() {
    int answer = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            if (null != STDOUT_FILENO) ::close(null);
        }
    }
    return answer;
}

bool write_all(int fd, std::string_view bytes) {
    if (fd < 0) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one document (`file`, when it is not -1) under the child's limits and
// writes its answer to `answer`.
int answer_document(int answer, const char* document, int file) {
    // A child never outlives its parent, nor burns a core for longer than the
    // parent would have waited for it.
    if (!platform::child_process::tie_to_parent(answer)) return 1;
    platform::child_process::limit_cpu(static_cast<unsigned>(child_cpu_limit.count()));
    limit_memory();
    xmlSetGenericErrorFunc(nullptr, ignore_xml_message);
    xmlSetStructuredErrorFunc(nullptr, ignore_xml_error);
    xmlSetExternalEntityLoader(refuse_entity);

    // The path stays the bytes the parent gave, whatever their encoding.
    const std::filesystem::path path{std::string(document)};
    const Outcome outcome = file >= 0 ? read_document(path, file) : read_document(path);
    const std::string text = answer_text(outcome);
    const bool written = write_all(answer, text);
    if (answer >= 0) ::close(answer);
    return written ? 0 : 1;
}

}  // namespace

int child_main(int argc, char** argv) {
    if (int code = serve_readers(argc, argv, answer_document); code != -1) return code;
    // Compared as bytes: a first argument that is not valid UTF-8 cannot match.
    if (argc < 3) return -1;
    const bool by_path = std::strcmp(argv[1], "--vexa-extract") == 0;
    if (!by_path && std::strcmp(argv[1], "--vexa-extract-input") != 0) return -1;

    // A parent that went away must give exit code 1, not death by signal.
    signal(SIGPIPE, SIG_IGN);
    return answer_document(keep_answer_channel(), argv[2], by_path ? -1 : STDIN_FILENO);
}

}  // namespace folders::extract
