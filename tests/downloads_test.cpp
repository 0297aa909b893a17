// What becomes of a finished download: which files open and which are shown.
#include "frame/downloads.h"

#include <gtest/gtest.h>

namespace {

using downloads::After;

TEST(Downloads, OpensOnlyDocumentsFromTheServicesOwnSite) {
    struct Case {
        bool own_site;
        const char* file;
        After after;
    };
    const Case cases[] = {
        {true, "/home/u/Downloads/Report.docx", After::open},
        {true, "/home/u/Downloads/REPORT.DOCX", After::open},
        {true, "/home/u/Downloads/deck.pptx", After::open},
        {true, "/home/u/Downloads/model.Xlsx", After::open},
        {true, "/home/u/Downloads/paper.pdf", After::open},
        {true, "/home/u/Downloads/.x.pdf", After::open},
        {true, "/home/u/Downloads/table.csv", After::show},
        {true, "/home/u/Downloads/notes", After::show},
        {true, "/home/u/Downloads/.pdf", After::show},  // a hidden file, not an extension
        {true, "/home/u/Downloads/old.doc", After::show},
        {true, "/home/u/Downloads/a.pdf.exe", After::show},
        {false, "/home/u/Downloads/Report.docx", After::show},  // started by a page of another site
        {false, "/home/u/Downloads/paper.pdf", After::show},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.own_site ? " own site" : " other site"));
        EXPECT_EQ(downloads::after_download(c.own_site, c.file), c.after);
    }
}

// The engine's name, as a site gave it, without the controls that would show
// the file as another name and kind.
TEST(Downloads, SavedNamesLoseBidirectionalControls) {
    const struct {
        const char* proposed;
        const char* saved;
    } cases[] = {
        {"Report.docx", "Report.docx"},
        {"\u202Eexcod.pdf", "excod.pdf"},
        {"deal\u2066 memo\u2069\u061C.xlsx", "deal memo.xlsx"},
        {"\u200E\u200F", "download"},
        {"\u202E.", "download"},
        {"\u202E..", "download"},
    };
    for (const auto& c : cases) EXPECT_EQ(downloads::saved_name(c.proposed), c.saved) << c.proposed;
}

}  // namespace
