// extract_fixtures.h — small documents made on the spot for the reader tests:
// Office packages zipped from XML strings, minimal PDFs, plain files.
#pragma once

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ostream>

#include "reader/reader.h"
#include "support/files.h"

namespace folders::extract {
// Readable failure messages for sections and outcomes.
inline void PrintTo(const Section& s, std::ostream* os) {
    *os << "{" << unit_word(s.unit) << " " << s.number << " name=" << (s.name ? "\"" + *s.name + "\"" : "null")
        << " text=\"" << s.text << "\"}";
}
inline void PrintTo(const Outcome& o, std::ostream* os) {
    if (o.result == Outcome::Result::failed) *os << "failed: " << o.reason;
    else if (o.result == Outcome::Result::no_text) *os << "no_text";
    else {
        *os << "read [";
        for (const auto& s : o.sections) PrintTo(s, os);
        *os << "]";
    }
}
}  // namespace folders::extract

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder under the test's temporary root.
inline fs::path temp_folder(const std::string& name) { return support::fresh_folder("extract-" + name); }

using support::write_file;

using Parts = std::vector<std::pair<std::string, std::string>>;

// A ZIP package holding `parts` (name, content) in order.
inline void write_zip(const fs::path& path, const Parts& parts) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : parts) {
        void* copy = std::malloc(content.size() ? content.size() : 1);
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

inline const char* w_ns =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A .docx whose body is `body` (the inside of w:body).
inline void write_docx(const fs::path& path, const std::string& body) {
    write_zip(path, {{"[Content_Types].xml", "<Types/>"},
                     {"word/document.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") +
                                               w_ns + "><w:body>" + body + "</w:body></w:document>"}});
}

// A paragraph of plain runs.
inline std::string para(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline std::string pdf_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A minimal PDF with one page per entry; each entry's lines are drawn one below
// the other in Helvetica. An empty entry gives a page without text.
inline std::string make_pdf(const std::vector<std::vector<std::string>>& pages) {
    std::vector<std::string> objects;  // bodies, numbered from 1
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    const std::size_t first_page = 4;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(first_page + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string content;
        if (!pages[i].empty()) {
            content = "BT /F1 12 Tf 14 TL 72 720 Td ";
            for (const auto& line : pages[i]) content += "(" + pdf_escape(line) + ") Tj T* ";
            content += "ET";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                          ">> >> /Contents " +
                          std::to_string(first_page + 2 * i + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace fixtures
