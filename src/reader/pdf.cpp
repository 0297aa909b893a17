// pdf.cpp — text of a PDF, page by page.
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "reader/formats.h"
#include "platform/text.h"

namespace folders::extract {

namespace {

// The PDF library reports problems through one process-wide function; keep the
// last one so that a document that cannot be opened can say why, and keep
// everything off standard output and standard error.
thread_local std::string last_pdf_error;

void keep_pdf_error(const std::string& message, void*) {
    std::string_view m(message);
    // "error: text" or "error (offset): text"
    if (m.substr(0, 5) == "error") {
        auto colon = m.find(": ");
        if (colon != std::string_view::npos) m.remove_prefix(colon + 2);
    }
    last_pdf_error = std::string(m);
}

bool mentions_encryption(std::string_view message) {
    return platform::text::lower_ascii(message).find("encrypt") != std::string::npos;
}

}  // namespace

Result<Extracted> read_pdf(const std::filesystem::path& path, std::size_t budget) {
    auto bytes = read_whole_file(path);
    if (!bytes) return Failure::say(bytes.error().text);

    poppler::set_debug_error_function(keep_pdf_error, nullptr);
    last_pdf_error.clear();
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
    if (!doc || doc->is_locked()) {
        if (doc || mentions_encryption(last_pdf_error)) return Failure::say("the PDF is password-protected");
        std::string message = last_pdf_error.empty() ? "the document could not be opened" : last_pdf_error;
        return Failure::say("the PDF could not be read: " + platform::text::lossy(message));
    }

    Extracted out;
    std::vector<Section>& sections = out.sections;
    std::size_t gathered = 0;
    const int pages = doc->pages();
    int i = 0;
    for (; i < pages && gathered < budget; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        std::string raw;
        if (page) {
            auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            raw.assign(utf8.begin(), utf8.end());
        }
        Section s{UnitKind::page, static_cast<std::uint32_t>(i + 1), std::nullopt, clean_text(platform::text::lossy(raw))};
        gathered += char_count(s.text);
        sections.push_back(std::move(s));
    }
    if (i < pages) out.cut_short.emplace_back(budget_reached);
    return out;
}

}  // namespace folders::extract

// The entry point of the PDF reader's own library (LibraryEntry).
extern "C" __attribute__((visibility("default"))) void vexa_read_pdf(const std::filesystem::path& path,
                                                                     std::size_t budget,
                                                                     Result<folders::extract::Extracted>& out) {
    out = folders::extract::read_pdf(path, budget);
}
