// downloads.h — files that pages of the service's web site download, in the
// `web` window and its pop-ups.
//
// Every such download goes ahead into the folder and under the name the engine
// proposes (the user's download folder), less any bidirectional controls: a
// name that loses some takes the first free name (unique_files.h), since the
// engine would write over a file of that name. When it has finished, a document that
// a page of the service's own site started is opened with its default program;
// anything else is shown selected in its folder. A failed download is logged and
// reported in a small dialog. Each download is followed through its own
// download object, so two downloads of one address never take each other's
// file, and nothing of it is kept once it has finished. The program's own
// windows get no handling of ours: the engine's default applies there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class QWebEnginePage;

namespace downloads {

// The name a download is saved under for the name the engine proposes: without
// bidirectional controls (platform/text.h), and "download" when nothing else is left.
std::string saved_name(std::string_view proposed);

// What becomes of a finished download.
enum class After { open, show };

// Opens only a Word, PowerPoint, Excel or PDF file (the extension in any letter
// case) that a page of the service's own site started; shows everything else.
After after_download(bool from_own_site, const std::filesystem::path& file);

// Gives the downloads started by `page` the handling above. UI thread.
void attach(QWebEnginePage* page);

}  // namespace downloads
