// downloads.cpp — the site windows' downloads on Qt WebEngine.
#include "frame/downloads.h"

#include "host/dialogs.h"
#include "host/host.h"
#include "service/links.h"
#include "service/links_url.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "platform/text.h"
#include "core/texts.h"
#include "core/unique_files.h"

#include <QDir>
#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <array>
#include <string_view>

namespace downloads {
namespace {

auto log() { return platform::logging::get("downloads"); }

// Pages whose downloads are ours carry this property.
constexpr char handled[] = "vexa_downloads";

constexpr std::array<std::string_view, 4> opened_extensions = {"docx", "pptx", "xlsx", "pdf"};

std::filesystem::path saved_path(const QWebEngineDownloadRequest& d) {
    const QString path = QDir(d.downloadDirectory()).filePath(d.downloadFileName());
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void report_failure() {
    log()->warn("download failed");
    const auto& t = texts::table();
    dialogs::show_message(std::string(t[texts::download_failed]), std::string(t[texts::file_not_saved]),
                          dialogs::Kind::warning);
}

// The engine names the file after what the site says (its Content-Disposition or
// address). Bidirectional controls in that name would show the saved file as
// another name and kind, so they go; the engine writes over a file of the name
// it is given, so the name left must be free. False when none is.
bool clean_name(QWebEngineDownloadRequest& d) {
    const std::string proposed = d.downloadFileName().toStdString();
    const std::string cleaned = saved_name(proposed);
    if (cleaned == proposed) return true;
    const auto folder = std::filesystem::path(QFile::encodeName(d.downloadDirectory()).toStdString());
    const auto free = unique_files::free_name(folder, cleaned);
    if (!free) return false;
    d.setDownloadFileName(QString::fromStdString(*free));
    return true;
}

void finished(QWebEngineDownloadRequest& d, bool from_own_site) {
    if (d.state() != QWebEngineDownloadRequest::DownloadCompleted) {
        report_failure();
        return;
    }
    const auto path = saved_path(d);
    const auto done = after_download(from_own_site, path) == After::open ? platform::opener::open_path(path)
                                                                          : platform::opener::show_in_folder(path);
    if (!done) log()->warn("download saved but could not be opened or shown: {}", done.error().text);
}

void on_requested(QWebEngineDownloadRequest* d) {
    QWebEnginePage* page = d->page();
    if (page == nullptr || !page->property(handled).toBool()) return;
    const bool from_own_site = links::is_own_site(links::address_of(page->url()));
    if (!clean_name(*d)) {
        log()->info("download refused: no free name for {}", saved_name(d->downloadFileName().toStdString()));
        report_failure();
        return;  // not accepted: the engine drops it
    }
    log()->info("download started: {}", platform::text::lossy(d->downloadFileName().toStdString()));
    // The object itself carries the download to its end, and goes with it.
    QObject::connect(d, &QWebEngineDownloadRequest::isFinishedChanged, d, [d, from_own_site] {
        if (!d->isFinished()) return;
        finished(*d, from_own_site);
        d->deleteLater();
    });
    // An interruption the engine could resume later would leave the download
    // unfinished for good: nothing here resumes it, so it ends as failed.
    QObject::connect(d, &QWebEngineDownloadRequest::stateChanged, d, [d](QWebEngineDownloadRequest::DownloadState state) {
        if (state == QWebEngineDownloadRequest::DownloadInterrupted && !d->isFinished()) {
            log()->info("download interrupted: {}", d->interruptReasonString().toStdString());
            d->cancel();
        }
    });
    d->accept();
}

}  // namespace

std::string saved_name(std::string_view proposed) {
    std::string name = platform::text::without_bidi_controls(proposed);
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

After after_download(bool from_own_site, const std::filesystem::path& file) {
    if (!from_own_site) return After::show;
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return After::show;
    const std::string extension = platform::text::lower_ascii(std::string_view(name).substr(dot + 1));
    for (auto known : opened_extensions)
        if (extension == known) return After::open;
    return After::show;
}

void attach(QWebEnginePage* page) {
    page->setProperty(handled, true);
    static const bool connected = [] {
        QObject::connect(host::profile(), &QWebEngineProfile::downloadRequested, host::profile(), &on_requested);
        return true;
    }();
    (void)connected;
}

}  // namespace downloads
