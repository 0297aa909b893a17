// The selected text: PRIMARY first, else the copy on a fake clock, with the
// clipboard put back as it was.
#include "platform/selection.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using std::chrono::milliseconds;
using platform::selection::Desktop;

// A display whose focused program copies `copies` (none: something that is not
// text) `copies_after` the keys were sent, or never.
struct FakeDesktop {
    // primary is the selection, which is read first. copies and copies_after script what the
    // focused program copies, and how long after the keys.
    std::optional<std::string> primary;
    std::optional<std::string> clipboard;  // none: an image, or nothing
    std::optional<milliseconds> copies_after;
    std::optional<std::string> copies;
    bool keys_go_through = true;
    bool refuses_clipboard = false;

    // Fake time in milliseconds; only the sleep callback advances it.
    milliseconds clock{0};
    std::optional<milliseconds> keys_sent_at;
    // Starts at a nonzero count so a test can tell that no write happened.
    std::uint64_t changes = 7;
    int clipboard_writes = 0;

    // Delivers the scripted copy once its delay since the keys has passed. The clipboard takes the
    // copied value, the change count rises, and the delay is cleared so the copy lands only once.
    void catch_up() {
        if (keys_sent_at && copies_after && clock - *keys_sent_at >= *copies_after) {
            clipboard = copies;
            ++changes;
            copies_after.reset();
        }
    }

    // Callbacks in the order Desktop takes them: read primary, read clipboard, write clipboard,
    // change count, send the copy keys, read the clock, sleep. Reading the clock also catches up,
    // so a poll sees a copy as soon as its time comes. Each callback captures this, so the Desktop
    // acts on this very object, not on copies of it.
    Desktop desktop() {
        return Desktop{
            [this] { return primary; },
            [this] { return clipboard; },
            [this](const std::string& t) -> Result<void> {
                // A refused write changes nothing and is not counted.
                if (refuses_clipboard) return Failure::say("the display refused");
                clipboard = t;
                ++changes;
                ++clipboard_writes;
                return {};
            },
            [this] { return changes; },
            [this] {
                if (keys_go_through) keys_sent_at = clock;
                return keys_go_through;
            },
            [this] {
                catch_up();
                return std::chrono::steady_clock::time_point(clock);
            },
            [this](milliseconds pause) {
                clock += pause;
                catch_up();
            },
        };
    }
};

struct Case {
    const char* name;
    FakeDesktop display;
    std::optional<std::string> answer;
    std::optional<std::string> clipboard_after;
    int clipboard_writes;
    const char* warning;  // a part of the one warning, or nullptr for none
};

TEST(Selection, CaptureTable) {
    // Builds a display with the clipboard held before and a copy that lands after_ms milliseconds
    // after the keys, 30 by default.
    const auto copy = [](std::optional<std::string> before, std::optional<std::string> copied, int after_ms = 30) {
        FakeDesktop d;
        d.clipboard = std::move(before);
        d.copies = std::move(copied);
        d.copies_after = milliseconds(after_ms);
        return d;
    };
    FakeDesktop selected = copy("earlier", "other");
    selected.primary = "Acme  Bio";
    FakeDesktop blank_selection = copy("earlier", "word");
    blank_selection.primary = " \n ";
    FakeDesktop nothing_copied = copy("earlier", "never");
    nothing_copied.copies_after.reset();
    FakeDesktop keys_refused = copy("earlier", "word");
    keys_refused.keys_go_through = false;
    FakeDesktop not_put_back = copy("earlier", "word");
    not_put_back.refuses_clipboard = true;

    // clipboard_writes counts the write that puts the earlier clipboard back. It stays 0 when the
    // selection is used, when nothing was copied, when the keys fail, and when the earlier
    // clipboard held no text, in which case the copy is left in place.
    const Case cases[] = {
        // Nothing is sent to the other program when something is selected.
        {"primary", selected, "Acme  Bio", "earlier", 0, nullptr},
        {"blank primary, then the copy", blank_selection, "word", "earlier", 1, nullptr},
        {"copied, earlier text put back", copy("earlier", "word"), "word", "earlier", 1, nullptr},
        {"nothing copied", nothing_copied, std::nullopt, "earlier", 0, nullptr},
        // The change is looked for once more after the 400 ms.
        {"copied just after the deadline", copy("earlier", "late", 405), "late", "earlier", 1, nullptr},
        {"an image before: the copy stays", copy(std::nullopt, "word"), "word", "word", 0, nullptr},
        {"an image copied", copy("earlier", std::nullopt), std::nullopt, "earlier", 1, nullptr},
        {"blanks copied", copy("earlier", "   "), std::nullopt, "earlier", 1, nullptr},
        {"answered unchanged", copy("earlier", " \n Acme \n"), " \n Acme \n", "earlier", 1, nullptr},
        {"keys not sent", keys_refused, std::nullopt, "earlier", 0, "warning could not send Copy to the active app"},
        {"not put back", not_put_back, "word", "word", 0,
         "warning could not put the clipboard back after a look-up: the display refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::LogCapture log("selection::platform");
        // Each case is copied into a local FakeDesktop, because desktop() captures this and the
        // state checked afterwards must be the one its callbacks changed.
        FakeDesktop d = c.display;
        EXPECT_EQ(platform::selection::capture(d.desktop()), c.answer);
        EXPECT_EQ(d.clipboard, c.clipboard_after);
        EXPECT_EQ(d.clipboard_writes, c.clipboard_writes);
        if (c.warning) EXPECT_EQ(log.lines(), std::vector<std::string>{c.warning});
        else EXPECT_EQ(log.text(), "");
    }
}

// With no copy scheduled, copy_selection waits past copy_wait and stops within one more copy_poll.
TEST(Selection, GivesUpSoonAfterTheWait) {
    FakeDesktop d;
    d.clipboard = "earlier";
    EXPECT_EQ(platform::selection::copy_selection(d.desktop()), std::nullopt);
    EXPECT_GT(d.clock, platform::selection::copy_wait);
    EXPECT_LE(d.clock, platform::selection::copy_wait + platform::selection::copy_poll);
    EXPECT_EQ(d.changes, 7u);  // the clipboard was never written
}

}  // namespace
